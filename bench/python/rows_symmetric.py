"""Rows for the symmetric layer: the AES key-N cipher against the same operation written with the
``cryptography`` package, and the credential rules against a plain Python rendering."""

import base64
import hashlib

from cryptography.hazmat.backends import default_backend
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from bench_modules import Row
from vyr.domain.crypto_layer import login_forge, master_vault, slot_cipher
from vyr.domain.crypto_layer.utils import safe_int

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


# The credential rules as a user would write them in Python.


def _sha(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest() if text else ""


def _digit(weight_str: str, position: int) -> int:
    return safe_int(weight_str[position - 1]) if len(weight_str) >= position else 1


def _cuts(digest: str, weight_str: str, salts: dict) -> tuple[str, str]:
    digit4 = _digit(weight_str, salts["salt4"]) or 1
    digit5 = _digit(weight_str, salts["salt5"]) or 1
    account = digest[digit4 - 1 : digit4 + 4] + digest[-salts["salt1"] :]
    password = digest[digit5 - 1 : digit5 + 6] + digest[-salts["salt2"] :]
    return account, password


def _plain_derived(info_type, agent_name, site_seal, weight_param, salts):
    if not info_type or not agent_name or not site_seal or weight_param <= 0:
        raise ValueError("bad input")
    if any(not 1 <= salts[k] <= 9 for k in ("salt1", "salt2", "salt4", "salt5")):
        raise ValueError("bad salt")
    weight_str = str(int(weight_param))
    combined = (
        info_type * _digit(weight_str, 9)
        + site_seal * _digit(weight_str, salts["salt2"])
        + agent_name * _digit(weight_str, salts["salt1"])
        + info_type
    )
    return _cuts(_sha(combined), weight_str, salts)


def _plain_query(info_type, agent_name, disk_id, weight_param, salts):
    weight_str = str(int(weight_param))
    repeat7 = _digit(weight_str, 7)
    combined = (
        info_type * _digit(weight_str, 9) + disk_id * repeat7 + agent_name * repeat7 + info_type
    )
    return _cuts(_sha(combined), weight_str, salts)


def _plain_migration(migrate_key, salts):
    digest = _sha(migrate_key)
    s4, s1, s5, s2 = (salts.get(k, 1) or 1 for k in ("salt4", "salt1", "salt5", "salt2"))
    return digest[s4 - 1 : s4 + 4] + digest[-s1:], digest[s5 - 1 : s5 + 6] + digest[-s2:]


def _plain_aes_encrypt(plaintext, key):
    return _plain_encrypt(plaintext, _sha(key))


def _plain_expand(weight_param):
    if not weight_param or not weight_param.isdigit():
        return "123456789"
    digit = safe_int(weight_param[0])
    if digit < 1 or digit > 9:
        return "123456789"
    return "".join("123456789"[(digit - 1 + i) % 9] for i in range(9))


def _plain_encrypt_root_key(root_key, migrate_key, host_imprint):
    combined = root_key + "|" + _sha(migrate_key) + "|" + host_imprint
    personal_key, weight_param = root_key.strip().split("_")[:2]
    return _plain_aes_encrypt(combined, _sha(personal_key + weight_param)[:30][::-1])


def _plain_decrypt_root_key(encrypted_data, aes_key_2):
    parts = _plain_decrypt(encrypted_data, _sha(aes_key_2[:30][::-1])).split("|")
    return dict(zip(("root_key", "migrate_key_hash", "host_imprint"), parts, strict=True))


def _rule_rows() -> list[Row]:
    salts = {"salt1": 3, "salt2": 4, "salt4": 2, "salt5": 6}
    weight = 1735689012345678
    site_seal = hashlib.sha256(b"environment").hexdigest()
    aes_key_2 = master_vault.get_aes_key_2("personal", "1735689012345678")
    record = master_vault.encrypt_root_key_data("personal_1735689012345678", "mk", site_seal)
    return [
        Row(
            "generate_derived_credentials",
            lambda: login_forge.generate_derived_credentials(
                "phone", "agent", site_seal, weight, salts
            ),
            lambda: _plain_derived("phone", "agent", site_seal, weight, salts),
        ),
        Row(
            "generate_query_credentials",
            lambda: login_forge.generate_query_credentials("phone", "agent", "disk", weight, salts),
            lambda: _plain_query("phone", "agent", "disk", weight, salts),
        ),
        Row(
            "generate_migration_credentials",
            lambda: login_forge.generate_migration_credentials("migrate", salts),
            lambda: _plain_migration("migrate", salts),
        ),
        Row(
            "login_forge.aes_encrypt 10 B",
            lambda: login_forge.aes_encrypt("x" * 10, "key text"),
            lambda: _plain_aes_encrypt("x" * 10, "key text"),
            plain_name="cryptography",
        ),
        Row(
            "master_vault.expand_weight_param",
            lambda: master_vault.expand_weight_param("5"),
            lambda: _plain_expand("5"),
        ),
        Row(
            "master_vault.encrypt_root_key_data",
            lambda: master_vault.encrypt_root_key_data(
                "personal_1735689012345678", "mk", site_seal
            ),
            lambda: _plain_encrypt_root_key("personal_1735689012345678", "mk", site_seal),
            plain_name="cryptography",
        ),
        Row(
            "master_vault.decrypt_root_key_data",
            lambda: master_vault.decrypt_root_key_data(record, aes_key_2),
            lambda: _plain_decrypt_root_key(record, aes_key_2),
            plain_name="cryptography",
        ),
    ]


def rows() -> list[Row]:
    return _cipher_rows() + _rule_rows()
