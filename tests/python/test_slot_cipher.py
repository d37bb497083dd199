import base64
import binascii
import random
import re
import secrets
import threading

import pytest
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from support import interpreter_message

from vyr.domain.crypto_layer import slot_cipher as sc

KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
OTHER_KEY = "ff" * 32
KEY_LENGTH_MESSAGE = "密钥长度必须是64位十六进制字符串"
ENCRYPT_PREFIX = "SLOT_CIPHER 加密失败: "
DECRYPT_PREFIX = "SLOT_CIPHER decrypt failed: "

# Computed once with the cryptography package (AES-256-CBC, PKCS7, the module's IV
# 9d41f07a2c6e83b5d0174ae96c2b38f5, UTF-8 with surrogatepass, base64), not with the layer.
KNOWN_ANSWERS = [
    ("", "3U17QQntNeKrT8+CDzR3JA=="),
    ("hello", "VDMW6ZwHkedQ3WfoHLgnoA=="),
    ("0123456789abcdef", "HQdsL8VHYCtxYloFJQWRDDnPYgXJpanx+XD3b0vrVD8="),
    ("中文信息", "vSv04nQD1iwc1ErsWhB+8w=="),
    ("😀 emoji", "F4SDyiCZXDierXX7OcWZOg=="),
]
LONE_SURROGATE = ("\ud800x", "HmbPn08DToORSP3UhM8PqQ==")
INFO_KEY = "06271baf49532c879aa3c58b48671884bcc858f09197412d682750496c33e1e1"  # sha256(b"info")
INFO_CIPHERTEXT = "+tlNjNEgCaoeW8Vz7MR1Wg=="


def reference_decrypt(ciphertext: str, key_n: str) -> str:
    """The same decryption written with the standard library and the cryptography package."""
    cipher = Cipher(algorithms.AES(bytes.fromhex(key_n)), modes.CBC(IV))
    decryptor = cipher.decryptor()
    padded = decryptor.update(base64.b64decode(ciphertext)) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


IV = bytes.fromhex("9d41f07a2c6e83b5d0174ae96c2b38f5")


def outcome(function, *args):
    """The result, or the text of the failure without the module's prefix."""
    try:
        return ("ok", function(*args))
    except sc.SlotCipherError as error:
        assert str(error).startswith(DECRYPT_PREFIX)
        return ("error", str(error).removeprefix(DECRYPT_PREFIX))
    except Exception as error:  # the reference's own failures
        return ("error", str(error))


@pytest.mark.parametrize(("plaintext", "ciphertext"), KNOWN_ANSWERS)
def test_known_answers(plaintext, ciphertext):
    assert sc.encrypt_with_slot_cipher(plaintext, KEY) == ciphertext
    assert sc.encrypt_with_slot_cipher(plaintext, KEY) == ciphertext  # deterministic
    assert sc.decrypt_with_slot_cipher(ciphertext, KEY) == plaintext
    assert sc.decrypt_with_slot_cipher(ciphertext, KEY.upper()) == plaintext


def test_ciphertext_sizes():
    empty = sc.encrypt_with_slot_cipher("", KEY)
    assert len(empty) == 24 and empty.endswith("==")
    assert len(base64.b64decode(empty)) == 16
    full_block = sc.encrypt_with_slot_cipher("0123456789abcdef", KEY)
    assert len(base64.b64decode(full_block)) == 32
    assert len(sc.encrypt_with_slot_cipher("中" * 6, KEY)) == 44  # 18 bytes of UTF-8


def test_info_key_and_wrappers():
    assert sc.generate_info_hash_cipher("info") == INFO_KEY
    assert sc.encrypt_info("info") == (INFO_CIPHERTEXT, INFO_KEY)
    assert sc.decrypt_info(INFO_CIPHERTEXT, INFO_KEY) == "info"
    assert sc.decrypt_with_aes_key_4(INFO_CIPHERTEXT, INFO_KEY) == "info"
    # The empty text has a key N too: the digest of zero bytes.
    assert sc.generate_info_hash_cipher("") == (
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
    )


def test_lone_surrogate_encrypts_but_does_not_decrypt():
    plaintext, ciphertext = LONE_SURROGATE
    assert sc.encrypt_with_slot_cipher(plaintext, KEY) == ciphertext
    with pytest.raises(sc.SlotCipherError) as info:
        sc.decrypt_with_slot_cipher(ciphertext, KEY)
    decoded = plaintext.encode("utf-8", "surrogatepass")
    assert str(info.value) == DECRYPT_PREFIX + interpreter_message(lambda: decoded.decode("utf-8"))
    assert isinstance(info.value.__context__, UnicodeDecodeError)


@pytest.mark.parametrize("key", ["0" * 63, "0" * 65, "", "中" * 63])
def test_key_length(key):
    with pytest.raises(sc.SlotCipherError) as info:
        sc.encrypt_with_slot_cipher("x", key)
    assert str(info.value) == ENCRYPT_PREFIX + KEY_LENGTH_MESSAGE
    with pytest.raises(sc.SlotCipherError) as info:
        sc.decrypt_with_slot_cipher("3U17QQntNeKrT8+CDzR3JA==", key)
    assert str(info.value) == DECRYPT_PREFIX + KEY_LENGTH_MESSAGE


@pytest.mark.parametrize(
    "key",
    [
        "g" * 64,
        "0" * 62 + "é0",  # 64 characters, one beyond ASCII
        "0" * 63 + " ",
        "0 " * 32,
        "ab" * 16 + " " * 32,  # bytes.fromhex reads 16 bytes: AES-128
        " " * 16 + "0" * 48,  # 24 bytes: AES-192
        "\t" * 32 + "0" * 32,
        "0" * 60 + "\n" * 4,  # 30 bytes, which AES refuses
        "0" * 33 + "-" + "f" * 30,
    ],
)
def test_key_text_is_exactly_64_hex_digits(key):
    """A key bytes.fromhex refuses fails with its failure; one it reads past white space, which
    would key a weaker AES or none, is refused as no 64-digit key. Both inside the block."""
    try:
        bytes.fromhex(key)
    except ValueError as error:
        message, context = str(error), type(error)
    else:
        message, context = KEY_LENGTH_MESSAGE, ValueError
    with pytest.raises(sc.SlotCipherError) as info:
        sc.encrypt_with_slot_cipher("text", key)
    assert str(info.value) == ENCRYPT_PREFIX + message
    assert type(info.value.__context__) is context
    with pytest.raises(sc.SlotCipherError) as info:
        sc.decrypt_with_slot_cipher("3U17QQntNeKrT8+CDzR3JA==", key)
    assert str(info.value) == DECRYPT_PREFIX + message
    with pytest.raises(sc.SlotCipherError) as info:
        sc.decrypt_with_slot_cipher("3U17QQntNeKrT8+CDzR3JA", key)  # read by the lenient decoder
    assert str(info.value) == DECRYPT_PREFIX + message


def interpreter_failure(text):
    """What the running interpreter's base64 decoder (binascii's, which b64decode calls) raises."""
    with pytest.raises(ValueError) as info:
        binascii.a2b_base64(text)
    assert str(info.value) == str(pytest.raises(ValueError, base64.b64decode, text).value)
    return info.value


@pytest.mark.parametrize(
    ("ciphertext", "expected"),
    [
        ("", ValueError("Invalid padding bytes.")),  # no block at all: the padding check fails
        (
            "AAAAAAAAAAAAAAAAAAAA",
            ValueError("The length of the provided data is not a multiple of the block length."),
        ),
        # Refused by the interpreter's decoder, with its own exception.
        ("3U17QQntNeKrT8+CDzR3JA", None),
        ("3U17QQntNeKrT8+CDzR3JA==é", None),
    ],
)
def test_damaged_ciphertext(ciphertext, expected):
    expected = expected or interpreter_failure(ciphertext)
    # Raised inside a handler, the chain reads as `except Exception as e: raise ...(f"...{e}")`
    # would: the module's error, its context the failure, whose context is the one handled.
    handled = KeyError("handled")
    try:
        raise handled
    except KeyError:
        with pytest.raises(sc.SlotCipherError) as info:
            sc.decrypt_with_slot_cipher(ciphertext, KEY)
    assert str(info.value) == DECRYPT_PREFIX + str(expected)
    assert info.value.__cause__ is None and not info.value.__suppress_context__
    original = info.value.__context__
    assert type(original) is type(expected) and original.args == expected.args
    # The failure's own chain as the interpreter raised it, then the exception being handled.
    chain = [original]
    while chain[-1].__context__ is not None:
        chain.append(chain[-1].__context__)
    expected_chain = [expected]
    while expected_chain[-1].__context__ is not None:
        expected_chain.append(expected_chain[-1].__context__)
    assert [type(e) for e in chain] == [type(e) for e in expected_chain] + [KeyError]
    assert chain[-1] is handled


@pytest.mark.parametrize(("plaintext", "ciphertext"), KNOWN_ANSWERS)
def test_wrong_key_fails(plaintext, ciphertext):
    with pytest.raises(sc.SlotCipherError, match="^SLOT_CIPHER decrypt failed: "):
        sc.decrypt_with_slot_cipher(ciphertext, OTHER_KEY)


VALID_16 = "3U17QQntNeKrT8+CDzR3JA=="  # one block, two "="
VALID_32 = "HQdsL8VHYCtxYloFJQWRDDnPYgXJpanx+XD3b0vrVD8="  # two blocks, one "="
VALID_48 = sc.encrypt_with_slot_cipher("x" * 40, KEY)  # three blocks, no "="


@pytest.mark.parametrize(
    "text",
    [
        "\n".join(VALID_32[i : i + 4] for i in range(0, len(VALID_32), 4)),
        " " + VALID_16 + " \r\n",
        "!" + VALID_48[:10] + "*-_\x00\x7f" + VALID_48[10:],
        VALID_16 + "AAAA",  # "==" ended the input
        VALID_16 + "=",
        VALID_16[:-1],
        VALID_16[:-2],
        VALID_32[:-1],
        VALID_32[:-1] + "==",
        VALID_48 + "=",
        VALID_48 + "A",
        VALID_48 + "AA==",
        "=" + VALID_48,
        VALID_48[:4] + "=" + VALID_48[4:],
        VALID_48[:6] + "==" + VALID_48[6:],  # ends the input after the second group
        VALID_48[:6] + "=x=" + VALID_48[6:],
        VALID_48[:7] + "=" + VALID_48[7:],
        VALID_48.replace("+", "-").replace("/", "_"),  # url-safe characters are dropped
        VALID_16 + "é",
        "é" + VALID_16,
        "====",
        "A",
        "AB=",
    ],
)
def test_odd_base64_as_the_standard_library_reads_it(text):
    assert outcome(sc.decrypt_with_slot_cipher, text, KEY) == outcome(reference_decrypt, text, KEY)


def test_random_base64_texts_as_the_standard_library_reads_them():
    pieces = [VALID_16, VALID_32, VALID_48, "=", "==", "A", "AB", "\n", "!", "+/", "Zg"]
    generator = random.Random(20261212)
    for _ in range(500):
        text = "".join(generator.choice(pieces) for _ in range(generator.randint(0, 6)))
        assert outcome(sc.decrypt_with_slot_cipher, text, KEY) == outcome(
            reference_decrypt, text, KEY
        ), text


def reference_encrypt(plaintext: bytes, key_n: str = KEY) -> str:
    """Any bytes, valid UTF-8 or not, encrypted with the cryptography package."""
    padder = padding.PKCS7(128).padder()
    padded = padder.update(plaintext) + padder.finalize()
    encryptor = Cipher(algorithms.AES(bytes.fromhex(key_n)), modes.CBC(IV)).encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize()).decode("ascii")


def sized(unit: bytes, size: int, tail: bytes = b"") -> bytes:
    """`unit` repeated to about `size` bytes in all (whole units), then `tail`."""
    return unit * max(0, (size - len(tail)) // len(unit)) + tail


# Plaintext sizes around the points where decryption changes its way: the stack buffer of short
# plaintexts (up to 1007 bytes), the size from which the GIL is released (12272), and the slices
# of 16 KiB of text that base64 and AES run over (12288 is the first to need two).
SIZES = [0, 1, 15, 16, 1007, 1008, 12271, 12272, 12288, 40_000]
PLAINTEXTS = {
    "ascii": b"x",
    "cjk": "中".encode(),
    "latin-1": "é".encode(),
    "mixed": "a中é😀\u0800\U0010ffff\x7f".encode(),
}
INVALID_UTF8 = {
    "lone surrogate": "\ud800".encode("utf-8", "surrogatepass"),
    "stray continuation": b"\x80",
    "overlong": b"\xc0\xaf",
    "overlong three bytes": b"\xe0\x9f\xbf",
    "beyond U+10FFFF": b"\xf4\x90\x80\x80",
    "cut short": "中".encode()[:2],
    "byte ff": b"\xff",
}


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("kind", PLAINTEXTS)
def test_decryption_of_every_width_and_size(kind, size):
    plaintext = sized(PLAINTEXTS[kind], size)
    ciphertext = reference_encrypt(plaintext)
    text = plaintext.decode("utf-8")
    assert sc.encrypt_with_slot_cipher(text, KEY) == ciphertext
    result = sc.decrypt_with_slot_cipher(ciphertext, KEY)
    assert result == text
    assert type(result) is str


@pytest.mark.parametrize("size", [1, 1007, 1008, 12272, 40_000])
@pytest.mark.parametrize("fault", INVALID_UTF8)
@pytest.mark.parametrize("prefix", [b"x", "中".encode()])
def test_invalid_utf8_plaintext_fails_as_the_decoder_does_without_showing_it(prefix, fault, size):
    plaintext = sized(prefix, size, INVALID_UTF8[fault] + b"tail")
    with pytest.raises(UnicodeDecodeError) as expected:
        plaintext.decode("utf-8")
    with pytest.raises(sc.SlotCipherError) as info:
        sc.decrypt_with_slot_cipher(reference_encrypt(plaintext), KEY)
    assert str(info.value) == DECRYPT_PREFIX + str(expected.value)
    context = info.value.__context__
    assert type(context) is UnicodeDecodeError
    start, end = expected.value.start, expected.value.end
    assert (context.start, context.end, context.reason) == (start, end, expected.value.reason)
    assert context.object == bytes(start) + plaintext[start:end] + bytes(len(plaintext) - end)


def with_line_breaks(text: str) -> str:
    return "\n".join(text[i : i + 76] for i in range(0, len(text), 76))


# Changes to a valid ciphertext text that the lenient decoder reads its own way.
LENIENT = {
    "line breaks": with_line_breaks,
    "garbage inside": lambda t: t[:5000] + " !*\x00-_" + t[5000:],
    "url-safe characters": lambda t: t.replace("+", "-").replace("/", "_"),
    "one character short": lambda t: t.rstrip("=")[:-1],
    "one character more": lambda t: t.rstrip("=") + "A",
    "padding inside": lambda t: t[:4098] + "==" + t[4098:],
    "beyond ASCII at the end": lambda t: t + "é",
    "beyond ASCII inside": lambda t: t[:20000] + "中" + t[20000:],
    "wrong key": lambda t: t,
}


@pytest.mark.parametrize("size", [16, 1008, 12288, 40_000])
@pytest.mark.parametrize("change", LENIENT)
def test_lenient_and_damaged_texts_at_every_size(change, size):
    text = LENIENT[change](reference_encrypt(sized("a中".encode(), size)))
    key = OTHER_KEY if change == "wrong key" else KEY
    expected = outcome(reference_decrypt, text, key)
    got = outcome(sc.decrypt_with_slot_cipher, text, key)
    assert got == expected
    if got[0] == "error":
        with pytest.raises(sc.SlotCipherError) as info:
            sc.decrypt_with_slot_cipher(text, key)
        assert isinstance(info.value.__context__, ValueError)


def test_random_keys():
    keys = {sc.generate_aes_key_4() for _ in range(50)}
    assert len(keys) == 50
    assert all(re.fullmatch("[0-9a-f]{64}", key) for key in keys)


@pytest.mark.parametrize("given", [None, ""])
def test_aes_key_4_without_key_draws_one(given):
    ciphertext, key = (
        sc.encrypt_with_aes_key_4("secret")
        if given is None
        else sc.encrypt_with_aes_key_4("secret", given)
    )
    assert re.fullmatch("[0-9a-f]{64}", key)
    assert sc.decrypt_with_aes_key_4(ciphertext, key) == "secret"


def test_aes_key_4_with_key_keeps_it():
    assert sc.encrypt_with_aes_key_4("info", key=INFO_KEY) == (INFO_CIPHERTEXT, INFO_KEY)
    assert sc.encrypt_with_aes_key_4("info", INFO_KEY.upper())[1] == INFO_KEY.upper()


def test_aes_key_4_draws_through_secrets_token_hex(monkeypatch):
    """secrets.token_hex is looked up at each call: callers replace it to get known keys."""
    drawn = []
    monkeypatch.setattr(secrets, "token_hex", lambda size: drawn.append(size) or INFO_KEY)
    assert sc.generate_aes_key_4() == INFO_KEY
    assert sc.encrypt_with_aes_key_4("info") == (INFO_CIPHERTEXT, INFO_KEY)
    assert sc.encrypt_with_aes_key_4("info", "") == (INFO_CIPHERTEXT, INFO_KEY)
    assert drawn == [32, 32, 32]
    # Its result goes to encrypt_with_slot_cipher as it is, which refuses what is no str.
    monkeypatch.setattr(secrets, "token_hex", lambda size: b"k" * size)
    assert sc.generate_aes_key_4() == b"k" * 32
    with pytest.raises(TypeError, match="argument 'key_n' must be str, not bytes"):
        sc.encrypt_with_aes_key_4("info")


def test_wrappers_call_the_current_functions(monkeypatch):
    calls = []
    monkeypatch.setattr(sc, "generate_info_hash_cipher", lambda p: calls.append(("key", p)) or KEY)
    monkeypatch.setattr(sc, "generate_aes_key_4", lambda: calls.append(("random",)) or OTHER_KEY)
    assert sc.encrypt_info("hello") == ("VDMW6ZwHkedQ3WfoHLgnoA==", KEY)
    assert sc.encrypt_with_aes_key_4("x")[1] == OTHER_KEY
    monkeypatch.setattr(sc, "encrypt_with_slot_cipher", lambda p, k: calls.append(("enc", p, k)))
    monkeypatch.setattr(sc, "decrypt_with_slot_cipher", lambda c, k: calls.append(("dec", c, k)))
    assert sc.encrypt_info("p") == (None, KEY)
    assert sc.decrypt_info("c", "k") is None
    assert sc.decrypt_with_aes_key_4("c2", "k2") is None
    assert calls == [
        ("key", "hello"),
        ("random",),
        ("key", "p"),
        ("enc", "p", KEY),
        ("dec", "c", "k"),
        ("dec", "c2", "k2"),
    ]


def test_wrapper_failures_pass_through():
    with pytest.raises(sc.SlotCipherError, match="^SLOT_CIPHER 加密失败: " + KEY_LENGTH_MESSAGE):
        sc.encrypt_with_aes_key_4("x", "abc")
    with pytest.raises(sc.SlotCipherError, match="^SLOT_CIPHER decrypt failed: "):
        sc.decrypt_info("", KEY)


def test_keywords():
    assert sc.encrypt_with_slot_cipher(key_n=KEY, plaintext="hello") == "VDMW6ZwHkedQ3WfoHLgnoA=="
    assert sc.decrypt_info(ciphertext=INFO_CIPHERTEXT, key_n=INFO_KEY) == "info"
    assert sc.decrypt_with_aes_key_4(ciphertext=INFO_CIPHERTEXT, key=INFO_KEY) == "info"


def test_large_texts_in_threads():
    """Texts above the size where the GIL is released, on several threads at once."""
    texts = [chr(0x4E00 + i) * 300_000 for i in range(4)]
    expected = [sc.encrypt_with_slot_cipher(text, KEY) for text in texts]
    results = [None] * len(texts)

    def work(index):
        for _ in range(3):
            ciphertext = sc.encrypt_with_slot_cipher(texts[index], KEY)
            results[index] = (ciphertext, sc.decrypt_with_slot_cipher(ciphertext, KEY))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(texts))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == list(zip(expected, texts, strict=True))
    assert reference_decrypt(expected[0], KEY) == texts[0]
