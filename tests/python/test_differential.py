"""The layer against the interpreter's own library and plain Python renderings of its rules.

The lenient base64 decoding is reached through decryption (a text that decodes to a whole
ciphertext decrypts, any other fails with the decoder's or the cipher's message); the JSON reader
and writer through the storage record, whose from_json must read what json.loads reads and whose
to_json must write what json.dumps(..., ensure_ascii=False) writes. The reference side is the
standard library plus the cryptography package, never the layer. The salt rules (the cognition
credentials, the info cipher, the migration credentials) are compared with their plain Python
renderings on salts and values of every kind: what the interpreter does with them is the answer.
The credential rules also run on digests that are no str, against their renderings run on the
same interpreter.
"""

import base64
import hashlib
import json
import os
import random
import string
from decimal import Decimal
from fractions import Fraction

import pytest
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from renderings import (
    cognition_credentials,
    credentials_from_cipher,
    environment_cipher,
    environment_cipher_with_fallback,
    info_cipher,
    login_credentials,
    migration_credentials,
    user_password,
    user_password_with_fallback,
)
from support import RECORD_FIELDS, outcome, repetition_words, same_words

from vyr.core.crypto.hash_crypto import HashCrypto
from vyr.domain.crypto_layer import login_forge as lf
from vyr.domain.crypto_layer import memo_seal as ms
from vyr.domain.crypto_layer import phrase_mill as pm
from vyr.domain.crypto_layer import site_seal as ss
from vyr.domain.crypto_layer import slot_cipher as sc
from vyr.domain.crypto_layer import thought_lock as tl
from vyr.domain.crypto_layer.record_capsule import RecordCapsule
from vyr.models.cognition_model import CognitionRule

KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
IV = bytes.fromhex("9d41f07a2c6e83b5d0174ae96c2b38f5")
DECRYPT_PREFIX = "SLOT_CIPHER decrypt failed: "
FIELDS = RECORD_FIELDS
# Case counts of the test command; VYR_DIFFERENTIAL_SCALE=n runs n times as many of each.
SCALE = int(os.environ.get("VYR_DIFFERENTIAL_SCALE", "1"))
RANDOM_BASE64_TEXTS = 20_000 * SCALE
RANDOM_JSON_TEXTS = 4_000 * SCALE


def reference_decrypt(ciphertext: str) -> str:
    decryptor = Cipher(algorithms.AES(bytes.fromhex(KEY)), modes.CBC(IV)).decryptor()
    padded = decryptor.update(base64.b64decode(ciphertext)) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


def decrypt_outcome(function, ciphertext):
    """The plaintext, or the failure's text without the module's prefix."""
    try:
        return ("ok", function(ciphertext))
    except sc.SlotCipherError as error:
        assert str(error).startswith(DECRYPT_PREFIX)
        return ("error", str(error).removeprefix(DECRYPT_PREFIX))
    except ValueError as error:  # the reference's binascii.Error and padding errors
        return ("error", str(error))


def assert_decodes_as_the_library(text):
    layer = decrypt_outcome(lambda t: sc.decrypt_with_slot_cipher(t, KEY), text)
    assert layer == decrypt_outcome(reference_decrypt, text), repr(text)


# -- base64 ---------------------------------------------------------------------------------------

# Whole ciphertexts of 1 to 4 blocks, so that a text the decoder keeps whole decrypts.
CIPHERTEXTS = [sc.encrypt_with_slot_cipher("p" * size, KEY) for size in (0, 5, 16, 20, 33, 47)]
NOISE = "=\n\r\t\v\f !-_.*\x00\x7f" + "éü中\U0001f600\ud800"
BASE64_CHARACTERS = string.ascii_letters + string.digits + "+/"


EMPTY = CIPHERTEXTS[0]  # one block, "...==" at its end


# What reading these texts gives is the running interpreter's own answer, which changed between
# versions (3.14 refuses data after the padding and reads padding inside a text differently).
@pytest.mark.parametrize(
    "text",
    [
        EMPTY[:3] + "=" + EMPTY[3:],  # padding inside
        EMPTY[:3] + "==" + EMPTY[3:],
        EMPTY[:-2] + "=" + EMPTY[-2:],
        "=" + EMPTY,
        EMPTY + "==",  # excess padding
        EMPTY + "Zm9v",  # data after the padding
        EMPTY[:-2] + "A=" + EMPTY[:-2],
        EMPTY.rstrip("="),  # missing padding
        EMPTY[:-1],
        EMPTY + "A",
        EMPTY[:8] + "\n" + EMPTY[8:16] + " \t" + EMPTY[16:],  # white space
        EMPTY[:5] + "!" + EMPTY[5:],
        EMPTY + "\n",
        EMPTY[:-3] + chr(ord(EMPTY[-3]) + 1) + "==",  # unused bits set
        EMPTY + "é",
        CIPHERTEXTS[3][:-1] + "=",
    ],
)
def test_texts_that_are_not_canonical_read_as_the_interpreter_reads_them(text):
    assert_decodes_as_the_library(text)


@st.composite
def damaged_base64(draw):
    """A whole ciphertext with noise, padding and truncations placed anywhere."""
    text = list(draw(st.sampled_from(CIPHERTEXTS)))
    for _ in range(draw(st.integers(0, 4))):
        position = draw(st.integers(0, len(text)))
        kind = draw(st.integers(0, 3))
        if kind == 0:
            text.insert(position, draw(st.sampled_from(NOISE)))
        elif kind == 1:
            text.insert(position, draw(st.sampled_from(BASE64_CHARACTERS)))
        elif kind == 2 and text:
            del text[min(position, len(text) - 1)]
        else:
            text = text[:position]
    return "".join(text)


@settings(max_examples=1000 * SCALE, deadline=None)
@given(damaged_base64())
def test_damaged_ciphertexts_decode_as_the_library_decodes(text):
    assert_decodes_as_the_library(text)


@settings(max_examples=1000 * SCALE, deadline=None)
@given(st.text(st.sampled_from(BASE64_CHARACTERS + NOISE), max_size=60))
def test_arbitrary_texts_decode_as_the_library_decodes(text):
    assert_decodes_as_the_library(text)


def test_many_random_texts_decode_as_the_library_decodes():
    """A fixed sweep far wider than the generated cases: pieces of ciphertexts, padding, noise."""
    generator = random.Random(14)
    pieces = [*CIPHERTEXTS, *NOISE, "==", "A", "AB", "ABC", "+/", "Zg", "Zm8"]
    for _ in range(RANDOM_BASE64_TEXTS):
        pieces_drawn = generator.choices(pieces, k=generator.randint(0, 5))
        text = "".join(pieces_drawn)
        if text and generator.random() < 0.3:
            cut = generator.randrange(len(text))
            text = text[:cut] + text[cut + 1 :]
        assert_decodes_as_the_library(text)


# -- the JSON reader -------------------------------------------------------------------------------


def read_outcome(function, text):
    """The record's fields, or the class and text of the failure."""
    try:
        made = function(text)
    except RecursionError:
        return RecursionError
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        return type(error), str(error)
    return [getattr(made, name) for name in FIELDS]


def assert_reads_as_the_library(text):
    expected = read_outcome(lambda t: RecordCapsule.from_dict(json.loads(t)), text)
    assert read_outcome(RecordCapsule.from_json, text) == expected, repr(text)


HEX = "0123456789abcdefABCDEF"
# JSON white space and the white space JSON does not know.
SPACES = [" ", "\t", "\n", "\r", "\v", "\f", "\xa0", "\u2028", "\u3000", "\ufeff"]
ESCAPES = ['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t", "\\x", "\\'", "\\", "\\u12"]


@st.composite
def unicode_escape(draw):
    """A \\uXXXX escape: any unit, surrogates of both halves made common, digits of either case."""
    unit = draw(
        st.one_of(
            st.integers(0, 0xFFFF),
            st.integers(0xD800, 0xDBFF),
            st.integers(0xDC00, 0xDFFF),
            st.integers(0, 0x1F),
        )
    )
    digits = f"{unit:04x}"
    if draw(st.booleans()):
        digits = digits.upper()
    return "\\u" + digits


string_piece = st.one_of(
    st.characters(exclude_categories=(), exclude_characters='"\\'),
    st.sampled_from(ESCAPES[:8]),
    unicode_escape(),
    # a high and a low surrogate written as escapes join into one character
    st.tuples(st.integers(0xD800, 0xDBFF), st.integers(0xDC00, 0xDFFF)).map(
        lambda pair: f"\\u{pair[0]:04x}\\u{pair[1]:04X}"
    ),
)
json_string = st.lists(string_piece, max_size=8).map(lambda parts: '"' + "".join(parts) + '"')
json_name = st.one_of(
    st.sampled_from(FIELDS).map(lambda name: f'"{name}"'),
    st.just('"unused"'),
    json_string,
)
json_number = st.one_of(
    st.integers(-(10**19), 10**19).map(str),
    st.integers(-(10**40), 10**40).map(str),
    st.sampled_from(["-0", "0", "01", "-", "1.5", "1e3", "-0.0", "2E-2", "1.", ".5", "+1", "0x10"]),
    st.sampled_from(["NaN", "Infinity", "-Infinity", "true", "false", "null"]),
)


def json_value(depth):
    leaves = st.one_of(json_string, json_number)
    if depth == 0:
        return leaves
    inner = json_value(depth - 1)
    return st.one_of(
        leaves,
        leaves,
        st.lists(inner, max_size=3).map(lambda items: "[" + ", ".join(items) + "]"),
        st.lists(st.tuples(json_name, inner), max_size=3).map(
            lambda pairs: "{" + ", ".join(f"{n}: {v}" for n, v in pairs) + "}"
        ),
    )


# Mostly flat members (what the native reader handles), sometimes anything.
member_value = st.one_of(json_string, json_number, json_string, json_number, json_value(2))
space = st.lists(st.sampled_from(SPACES[:4]), max_size=2).map("".join)
odd_space = st.lists(st.sampled_from(SPACES), max_size=2).map("".join)


@st.composite
def json_object(draw):
    """Mostly the record's flat shape, with every kind of detour the reader must hand over."""
    members = draw(st.lists(st.tuples(json_name, member_value), max_size=8))
    ws = odd_space if draw(st.integers(0, 9)) == 0 else space
    body = ",".join(
        f"{draw(ws)}{name}{draw(ws)}:{draw(ws)}{member}{draw(ws)}" for name, member in members
    )
    text = draw(ws) + "{" + body + draw(ws) + "}" + draw(ws)
    detour = draw(st.integers(0, 12))
    if detour == 0:
        text += draw(st.sampled_from(["x", "{}", ",", "]", "\x00", " 1"]))  # trailing data
    elif detour == 1 and members:
        text = text.replace("}", ",}", 1) if text.count("}") == 1 else text
    elif detour == 2:
        position = draw(st.integers(0, len(text)))
        text = text[:position] + text[position + 1 :]
    elif detour == 3:
        position = draw(st.integers(0, len(text)))
        text = text[:position] + draw(st.sampled_from('{}[]",:\\ \x01')) + text[position:]
    return text


@settings(max_examples=1000 * SCALE, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(json_object())
def test_generated_objects_read_as_the_library_reads_them(text):
    assert_reads_as_the_library(text)


@settings(max_examples=300 * SCALE, deadline=None)
@given(st.lists(st.tuples(st.sampled_from(FIELDS[:6]), st.sampled_from(["a", "b", "\\u0041"]))))
def test_duplicate_names_keep_the_last_value(pairs):
    text = "{" + ", ".join(f'"{name}": "{value}"' for name, value in pairs) + "}"
    assert_reads_as_the_library(text)


def test_many_mutated_records_read_as_the_library_reads_them():
    """Records the writer made, then broken one character at a time."""
    generator = random.Random(141)
    alphabet = '{}[]",:\\ \t\n\r0123456789-+.eEuUaf\x00\x1f\x7f\xa0中\ud800\udc00'
    for _ in range(RANDOM_JSON_TEXTS):
        texts = ["".join(generator.choices(alphabet, k=generator.randint(0, 6))) for _ in range(6)]
        text = RecordCapsule(*texts, generator.randint(-(10**20), 10**20)).to_json()
        for _ in range(generator.randint(0, 3)):
            position = generator.randint(0, len(text))
            action = generator.randrange(3)
            if action == 0:
                text = text[:position] + generator.choice(alphabet) + text[position:]
            elif action == 1:
                text = text[:position] + text[position + 1 :]
            else:
                text = text[:position] + generator.choice(alphabet) + text[position + 1 :]
        assert_reads_as_the_library(text)


def test_deep_nesting_reads_as_the_library_reads_it():
    for depth in (1, 50, 500, 5000, 100_000):
        for text in (
            '{"unused": ' + "[" * depth + "]" * depth + "}",
            '{"unused": ' + '{"a": ' * depth + "1" + "}" * depth + "}",
            '{"unused": ' + "[" * depth + "}",  # unbalanced
        ):
            assert_reads_as_the_library(text)


def test_big_and_odd_numbers_read_as_the_library_reads_them():
    numbers = [
        "0", "-0", "7", "-7", "99999999999999999", "999999999999999999", "-999999999999999999",
        "1000000000000000000", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
        "1" * 400, "-" + "9" * 5000, "1e400", "-1e400", "1E-400", "0.1", "1.0", "01", "-01", "00",
        "1_000", "١٢", "１", "--1", "-", "1e", "1e+", "Infinity", "-Infinity", "NaN", "true",
        "null",
    ]  # fmt: skip
    for number in numbers:
        for name in ("key_version", "unused", "info_type"):
            assert_reads_as_the_library(f'{{"{name}": {number}}}')


# -- the JSON writer -------------------------------------------------------------------------------

ANY_TEXT = st.text(st.characters(exclude_categories=()), max_size=12)
JSON_VALUES = st.recursive(
    st.one_of(
        st.none(), st.booleans(), st.integers(), st.floats(), ANY_TEXT,
    ),
    lambda inner: st.one_of(
        st.lists(inner, max_size=3), st.dictionaries(ANY_TEXT, inner, max_size=3)
    ),
    max_leaves=6,
)  # fmt: skip


def write_outcome(record):
    try:
        return record.to_json()
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        return type(error), str(error)


def library_outcome(record):
    try:
        return json.dumps(record.to_dict(), ensure_ascii=False)
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        return type(error), str(error)


@settings(max_examples=1000 * SCALE, deadline=None)
@given(st.lists(ANY_TEXT, min_size=6, max_size=6), st.integers())
def test_records_write_as_the_library_writes_them(texts, version):
    record = RecordCapsule(*texts, version)
    assert write_outcome(record) == library_outcome(record)


@settings(max_examples=1000 * SCALE, deadline=None)
@given(st.sampled_from(FIELDS), JSON_VALUES)
def test_any_attribute_value_writes_as_the_library_writes_it(name, value):
    """Attributes set after construction may hold anything the encoder takes, or refuses."""
    record = RecordCapsule("t", "o", "p", "a", "b", "c")
    setattr(record, name, value)
    assert write_outcome(record) == library_outcome(record)


# -- the salt rules ---------------------------------------------------------------------------


class Index:
    """A number only through __index__."""

    def __index__(self):
        return 2

    def __repr__(self):
        return "Index()"


class Plain(int):
    """An int of a subclass of its own: no plain int to the layer, an int to the rules."""

    def __repr__(self):
        return f"Plain({int(self)})"


# Every text has two code points or more, and every large count is 2**62 or more, so that no
# product is a huge allocation: each fails on its size before anything is allocated.
SALT_VALUES = [
    *range(-3, 13),
    True,
    False,
    2**62,
    2**63 - 1,
    2**63,
    -(2**63),
    -(2**63) - 1,
    10**30,
    2.0,
    2.5,
    float("nan"),
    Decimal(3),
    Decimal("2.5"),
    Fraction(7, 2),
    Fraction(4),
    Index(),
    Plain(3),
    None,
    "2",
    "",
]
SALT_NAMES = [f"salt{number}" for number in range(1, 11)]
salt_dicts = st.dictionaries(st.sampled_from(SALT_NAMES), st.sampled_from(SALT_VALUES), max_size=6)
FIELD_VALUES = ["ab", "中文", "", None, 5, 0, ["x"], b"by", "d1d2"]
field_values = st.sampled_from(FIELD_VALUES)


def same_outcome(layer, rendering):
    """Both calls end alike: the same result, or the same class of failure with the same text."""
    assert outcome(layer) == outcome(rendering)


@settings(max_examples=1000 * SCALE, deadline=None)
@given(
    salt_dicts,
    st.sampled_from([1234567893, 12345, 10**25, -123456789, "12x4567891", 2.5, None]),
    st.tuples(*[field_values] * 5),
    st.dictionaries(st.integers(1, 30), field_values, max_size=4),
)
def test_cognition_credentials_as_the_rule(salts, dimensions, fields, ext_fields):
    rule_type, info_owner, diff1, diff2, diff3 = fields
    rule = CognitionRule(
        rule_type=rule_type,
        info_owner=info_owner,
        diff1=diff1,
        diff2=diff2,
        diff3=diff3,
        ext_fields=ext_fields,
    )
    weight_params = {"salts": salts}
    if dimensions is not None:
        weight_params["dimensions"] = dimensions
    locker = tl.ThoughtLocker({"salt1": 1})
    imprint = "CPU|DISK_ID|BOARD"
    same_outcome(
        lambda: locker._derive_credentials(rule, imprint, weight_params),
        lambda: cognition_credentials(rule, imprint, weight_params, HashCrypto().hash, tl.safe_int),
    )


@settings(max_examples=1000 * SCALE, deadline=None)
@given(
    salt_dicts.filter(bool),
    st.sampled_from([1734000035123456, 12345678, -234000035, 10**25]),
    st.tuples(*[st.sampled_from(["d1", "中文", "", None])] * 3),
    st.one_of(
        st.none(),
        st.dictionaries(st.sampled_from(["a", "b", "c", "中"]), field_values, max_size=5),
        st.dictionaries(st.sampled_from(["a", 1, 2.5, None]), field_values, max_size=3),
    ),
)
def test_info_cipher_as_the_rule(salts, weight, differences, ext_fields):
    arguments = dict(
        diff_1=differences[0],
        diff_2=differences[1],
        diff_3=differences[2],
        ext_fields=ext_fields,
        site_seal="SEAL",
        weight_param=weight,
        salts=salts,
    )
    same_outcome(
        lambda: ms.generate_memo_seal("rule", "agent-7", **arguments),
        lambda: info_cipher("rule", "agent-7", safe_int=ms.safe_int, **arguments),
    )


@settings(max_examples=500 * SCALE, deadline=None)
@given(salt_dicts.filter(bool), st.sampled_from(["migrate", "中文 key"]))
def test_migration_credentials_as_the_rule(salts, migrate_key):
    def rendering():
        try:
            return migration_credentials(migrate_key, salts, lf.sha256_hash)
        except Exception as error:  # noqa: BLE001 - the layer wraps any failure of its block
            raise lf.CredentialGenerationError(f"迁移凭证生成失败: {error}") from None

    same_outcome(lambda: lf.generate_migration_credentials(migrate_key, salts), rendering)


def rule_outcome(call):
    """The result with the types it is made of, or the failure's class, text and context's class."""
    try:
        result = call()
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        context = error.__context__
        return "error", type(error), str(error), type(context) if context is not None else None
    shape = tuple(map(type, result)) if isinstance(result, tuple) else type(result)
    return "value", result, shape


class Text(str):
    """A str subclass: the rule cuts it with str's own slicing (which gives exact str)."""


class OwnSlicing(str):
    """A str subclass whose slices and sums stay its own."""

    def __getitem__(self, key):
        return OwnSlicing(str.__getitem__(self, key))

    def __add__(self, other):
        return OwnSlicing(str.__add__(self, other))


class IntLike:
    """A number the interpreter takes as an int only through __index__."""

    def __index__(self):
        return 3


class OwnNegation(int):
    """An int whose negation is its own: as a tail (`text[-salt:]`) it cuts what it does not cut
    as a start (`text[salt - 1:]`)."""

    def __neg__(self):
        return -2


def real_digest(text):
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()


# What a replaced sha256_hash hands back; None keeps the layer's own function.
DIGESTS = {
    "original": None,
    "same text": real_digest,
    "empty": lambda text: "",
    "short": lambda text: "abc",
    "None": lambda text: None,
    "int": lambda text: 12345,
    "bytes": lambda text: real_digest(text).encode(),
    "list": lambda text: list(real_digest(text)),
    "tuple": lambda text: tuple(real_digest(text)),
    "str subclass": lambda text: Text(real_digest(text)),
    "str subclass slicing its own way": lambda text: OwnSlicing(real_digest(text)),
    "longer": lambda text: real_digest(text) * 2 + "é",
}
ODD_SALTS = [
    3, 1, 9, 0, 10, -1, 2**70, True, 9.0, 1.5, float("nan"), Decimal("3"), Decimal("2.5"),
    Fraction(7, 2), Fraction(4, 1), IntLike(), OwnNegation(5), None, "3",
]  # fmt: skip


def assert_rule_outcomes(layer, reference, base_salts, *arguments):
    """Each salt in turn takes each odd value; the layer and the rule must agree on every one."""
    for key in base_salts:
        for value in ODD_SALTS:
            salts = {**base_salts, key: value}
            expected = rule_outcome(lambda salts=salts: reference(*arguments, salts))
            got = rule_outcome(lambda salts=salts: layer(*arguments, salts))
            words = repetition_words(value)
            assert same_words(got, words) == same_words(expected, words), (key, value)


@pytest.fixture(params=list(DIGESTS), ids=list(DIGESTS))
def replaced_digest(request, monkeypatch):
    digest = DIGESTS[request.param]
    if digest is not None:
        for module in (pm, ss, lf):
            monkeypatch.setattr(module, "sha256_hash", digest)
    return digest


@pytest.mark.parametrize(
    ("layer", "reference", "cpu_serial"),
    [
        (pm.generate_vyr_user1_password, user_password, "BFEBFBFF000906EA"),
        (pm.generate_vyr_user1_password_with_fallback, user_password_with_fallback, "CPU_FAIL"),
    ],
    ids=["strict", "tolerant"],
)
def test_user_password_follows_the_rule(replaced_digest, layer, reference, cpu_serial):
    salts = {"salt1": 2, "salt2": 3, "salt3": 4}
    assert_rule_outcomes(layer, reference, salts, cpu_serial, "S3Z9NB0K")


@pytest.mark.parametrize(
    ("layer", "reference", "cpu_serial"),
    [
        (ss.generate_site_seal, environment_cipher, "BFEBFBFF000906EA"),
        (ss.generate_site_seal_with_fallback, environment_cipher_with_fallback, "CPU_FAIL"),
    ],
    ids=["strict", "tolerant"],
)
def test_site_seal_follows_the_rule(replaced_digest, layer, reference, cpu_serial):
    salts = {"salt1": 2, "salt2": 3, "salt4": 4, "salt5": 5}
    assert_rule_outcomes(layer, reference, salts, cpu_serial, "S3Z9NB0K")


@pytest.mark.parametrize(
    "weight",
    [1735689012345678, 12345, 1000000000, 9],
    ids=["16 digits", "5 digits", "zeros", "1 digit"],
)
@pytest.mark.parametrize("storage", [True, False], ids=["storage", "query"])
def test_derived_and_query_credentials_follow_the_rule(replaced_digest, storage, weight):
    layer = lf.generate_derived_credentials if storage else lf.generate_query_credentials
    salts = {"salt1": 3, "salt2": 4, "salt4": 2, "salt5": 6}

    def reference(*arguments):
        return login_credentials(storage, *arguments)

    assert_rule_outcomes(layer, reference, salts, "phone", "agent", "SEAL", weight)


@pytest.mark.parametrize("cipher", [real_digest("seal"), real_digest("seal") + "中文尾巴"])
def test_extraction_follows_the_rule(cipher):
    salts = {"salt1": 2, "salt2": 3, "salt5": 4}
    assert_rule_outcomes(ss.extract_credentials_from_cipher, credentials_from_cipher, salts, cipher)
