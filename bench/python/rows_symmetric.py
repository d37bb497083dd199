"""Rows for the symmetric layer: the AES key-N cipher against the same operation written with the
``cryptography`` package, and the credential rules against a plain Python rendering."""

import base64
import hashlib

from cryptography.hazmat.backends import default_backend
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from bench_modules import Row
from vyr.domain.crypto_layer import slot_cipher

_IV = bytes.fromhex("9d41f07a2c6e83b5d0174ae96c2b38f5")
_KEY = hashlib.sha256(b"bench key").hexdigest()


def _plain_encrypt(plaintext: str, key_n: str) -> str:
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plaintext.encode("utf-8", "surrogatepass")) + padder.finalize()
    cipher = Cipher(algorithms.AES(bytes.fromhex(key_n)), modes.CBC(_IV), backend=default_backend())
    encryptor = cipher.encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize()).decode("utf-8")


def _plain_decrypt(ciphertext: str, key_n: str) -> str:
    cipher = Cipher(algorithms.AES(bytes.fromhex(key_n)), modes.CBC(_IV), backend=default_backend())
    decryptor = cipher.decryptor()
    padded = decryptor.update(base64.b64decode(ciphertext)) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


def _cipher_rows() -> list[Row]:
    out = []
    for label, size in (("10 B", 10), ("1 KB", 1000), ("1 MB", 1_000_000)):
        plaintext = "x" * size
        ciphertext = _plain_encrypt(plaintext, _KEY)
        out.append(
            Row(
                f"encrypt_with_slot_cipher {label}",
                lambda p=plaintext: slot_cipher.encrypt_with_slot_cipher(p, _KEY),
                lambda p=plaintext: _plain_encrypt(p, _KEY),
                plain_name="cryptography",
            )
        )
        out.append(
            Row(
                f"decrypt_with_slot_cipher {label}",
                lambda c=ciphertext: slot_cipher.decrypt_with_slot_cipher(c, _KEY),
                lambda c=ciphertext: _plain_decrypt(c, _KEY),
                plain_name="cryptography",
            )
        )
    return out


def rows() -> list[Row]:
    return _cipher_rows()
