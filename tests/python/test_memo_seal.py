import importlib
import sys
from decimal import Decimal

import pytest
from renderings import info_cipher
from support import SelfRemovingIndex, SelfRemovingInt, outcome, self_removing_salts

import vyr.domain.crypto_layer as package
from vyr.domain.crypto_layer import digest_kernel
from vyr.domain.crypto_layer import memo_seal as ms

SEAL = "e67d6bd48ceff3d1dde777a2b93910031456611d07c8a7f2f54f3c2f51b3e598"
SALTS = {f"salt{n}": n for n in range(1, 10)} | {"salt10": 2}
WEIGHT = 1734000035123456  # ninth digit 3
BASE = dict(site_seal=SEAL, weight_param=WEIGHT, salts=SALTS)

# Known answers, computed once with hashlib.sha256(text.encode()).hexdigest():
# MINIMAL of "rule" * 3 + SEAL * 2 + "agent-7"; MINIMAL_R1 the same with "rule" once;
# FULL appends "d1" * 3 + "d3" * 5 + "y" * 3 + "x" * 4 (ext fields a=y, b=x);
# EMPTY_EXT appends "y" * 3 + "x" * 5 (a=y, aa="", b=x);
# TWELVE appends "v0" * 3, "v1" * 4, ... by the salts 3,4,5,6,7,8,9,10,2,1,3,4 (keys k00..k11).
MINIMAL = "d6f208ffa3dae2ba8ff9eee0b87451988e685d27996b8493868d9c89bd62bd26"
MINIMAL_R1 = "73a727de750a0076c597da6fd373dbde0707bab86c826111dcfb3a61abb8fd8b"
FULL = "cc97e507b71472e1b9d5d84dba295442ca831d2e44433d982b45462c488af428"
EMPTY_EXT = "6a003e0decce41a06c0d36afbbd4e1040a667d84d02af3d555b90b2652cb74ae"
TWELVE = "c9004dcf779b1fd6d29e5d45236ae7574adea42b85d01d4d7fa64ed7914c6a2a"


@pytest.mark.parametrize(
    ("arguments", "expected"),
    [
        (BASE, MINIMAL),
        ({**BASE, "diff_2": "", "ext_fields": {}}, MINIMAL),
        ({**BASE, "weight_param": 12345678}, MINIMAL_R1),  # 8 characters: repeated once
        ({**BASE, "weight_param": 1734000005123456}, MINIMAL_R1),  # ninth digit 0 counts as 1
        ({**BASE, "weight_param": -234000035}, MINIMAL),  # "-234000035"[8] is "3"
        ({**BASE, "weight_param": 1734000035123456.7}, MINIMAL),  # a float is truncated
        (
            {**BASE, "diff_1": "d1", "diff_3": "d3", "ext_fields": {"b": "x", "a": "y"}},
            FULL,
        ),
        ({**BASE, "ext_fields": {"b": "x", "aa": "", "a": "y"}}, EMPTY_EXT),
        ({**BASE, "ext_fields": {f"k{i:02}": f"v{i}" for i in reversed(range(12))}}, TWELVE),
    ],
)
def test_known_answers(arguments, expected):
    assert ms.generate_memo_seal("rule", "agent-7", **arguments) == expected


@pytest.mark.parametrize(
    ("changes", "message"),
    [
        ({"site_seal": None}, "初始环境密文未初始化"),
        ({"site_seal": "", "weight_param": None}, "初始环境密文未初始化"),
        ({"weight_param": None}, "权重参数或动态盐未初始化"),
        ({"weight_param": 0}, "权重参数或动态盐未初始化"),
        ({"weight_param": 0.5}, "权重参数或动态盐未初始化"),
        ({"salts": None}, "权重参数或动态盐未初始化"),
        ({"salts": {}}, "权重参数或动态盐未初始化"),
    ],
)
def test_value_errors(changes, message):
    with pytest.raises(ValueError) as info:
        ms.generate_memo_seal("rule", "agent-7", **{**BASE, **changes})
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_only_the_two_first_arguments_are_required():
    with pytest.raises(ValueError, match="初始环境密文未初始化"):
        ms.generate_memo_seal("rule", "agent-7")


def test_missing_salts_count_as_one_and_bad_salts_fail_only_when_used():
    only_salt9 = {"salt9": 1}
    expected = digest_kernel.sha256_hash("rule" * 3 + SEAL + "agent-7" + "d1" + "v")
    got = ms.generate_memo_seal(
        "rule", "agent-7", diff_1="d1", ext_fields={"e": "v"}, **{**BASE, "salts": only_salt9}
    )
    assert got == expected
    # A salt beside an absent or empty field is never used.
    salts = {**SALTS, "salt3": "x", "salt4": 2.5}
    assert ms.generate_memo_seal("rule", "agent-7", diff_1="", **{**BASE, "salts": salts}) == (
        MINIMAL
    )


class Shout(str):
    """A text with its own multiplication."""

    def __mul__(self, count):
        return self.upper() * count


class Marked(int):
    """A salt that multiplies text its own way."""

    def __rmul__(self, other):
        return other if isinstance(other, int) else [other]


class Index:
    """A salt that is an integer only through __index__."""

    def __index__(self):
        return 2


class Falsy:
    def __bool__(self):
        return False

    def __mul__(self, count):
        raise AssertionError("a false value is never multiplied")


class Raising:
    def __bool__(self):
        raise KeyError("truth")


def salts_with(**changes):
    return {"salts": {**SALTS, **changes}}


ODD_CASES = {
    # salts that are no plain count: the interpreter's own str * value, in the rule's order
    "float salt2": salts_with(salt2=2.0),
    "text salt3": {**salts_with(salt3="3"), "diff_1": "d"},
    "Decimal salt4": {**salts_with(salt4=Decimal(2)), "diff_2": "d"},
    "__index__ salt5": {**salts_with(salt5=Index()), "diff_3": "d"},
    "bool salts": {**salts_with(salt3=True, salt4=False), "diff_1": "d", "diff_2": "e"},
    "int beyond an index": {**salts_with(salt3=10**30), "diff_1": "d"},
    "repetition too long": {**salts_with(salt3=2**62), "diff_1": "dd"},
    "negative salt empties": {**salts_with(salt3=-1), "diff_1": "d"},
    "salt with its own reflected *": {**salts_with(salt3=Marked(2)), "diff_1": "d"},
    # the sort comes after the differences: an overflow of salt2 is raised first
    "salt2 beyond 2**63 before unsortable names": {
        **salts_with(salt2=2**63),
        "ext_fields": {1: "x", "a": "y"},
    },
    "unsortable names": {"ext_fields": {1: "x", "a": "y"}},
    # extension values that are not text: tested and multiplied by the interpreter, joined last
    "int value": {"ext_fields": {"a": 5}},
    "int value by a text salt": {**salts_with(salt3="ab"), "ext_fields": {"a": 5}},
    "dict value": {"ext_fields": {"a": {"k": "v"}}},
    "values after the first that is not text": {"ext_fields": {"a": 5, "b": "x", "c": [1]}},
    "false values of other types": {"ext_fields": {"a": 0, "b": Falsy(), "c": [], "d": "x"}},
    "truth that raises": {"ext_fields": {"a": "x", "b": Raising()}},
    "text subclass value": {"ext_fields": {"a": Shout("ab")}},
    "a product that is not text": {**salts_with(salt3=Marked(2)), "ext_fields": {"a": "x"}},
}


@pytest.mark.parametrize("changes", ODD_CASES.values(), ids=ODD_CASES.keys())
def test_odd_values_behave_as_the_interpreter(changes):
    arguments = {**BASE, **changes}
    expected = outcome(lambda: info_cipher("rule", "agent-7", safe_int=ms.safe_int, **arguments))
    assert outcome(lambda: ms.generate_memo_seal("rule", "agent-7", **arguments)) == expected


# What a replaced safe_int may read the ninth weight digit as: compared with 0 and multiplied by
# the interpreter, as the rule does.
NINTH_DIGITS = {
    "0": 0,
    "2": 2,
    "True": True,
    "False": False,
    "Decimal 0": Decimal(0),
    "Decimal 2": Decimal(2),
    "float": 2.0,
    "int beyond an index": 2**70,
    "negative": -1,
    "its own reflected *": Marked(2),
    "__index__": Index(),
}


@pytest.mark.parametrize("digit", NINTH_DIGITS.values(), ids=NINTH_DIGITS.keys())
def test_ninth_digit_of_a_replaced_reader_behaves_as_the_interpreter(monkeypatch, digit):
    monkeypatch.setattr(ms, "safe_int", lambda character: digit)
    expected = outcome(lambda: info_cipher("rule", "agent-7", safe_int=ms.safe_int, **BASE))
    assert outcome(lambda: ms.generate_memo_seal("rule", "agent-7", **BASE)) == expected


def test_false_extension_values_add_nothing():
    fields = {"b": "x", "aa": None, "a": "y"}
    assert ms.generate_memo_seal("rule", "agent-7", ext_fields=fields, **BASE) == EMPTY_EXT


def test_digest_comes_from_the_package_root_at_each_call(monkeypatch):
    seen = []
    monkeypatch.setattr(package, "sha256_hash", lambda text: seen.append(text) or ["any", "object"])
    assert ms.generate_memo_seal("rule", "agent-7", **BASE) == ["any", "object"]
    assert seen == ["rule" * 3 + SEAL * 2 + "agent-7"]
    monkeypatch.undo()
    assert ms.generate_memo_seal("rule", "agent-7", **BASE) == MINIMAL


class Key(str):
    pass


@pytest.mark.parametrize(
    ("fields", "order"),
    [
        # str keys go by code point: U+00E9, U+4E2D, a lone surrogate, then U+1F600
        ({"😀": "6", "b": "2", "\ud800": "5", "é": "3", "中": "4", "a": "1"}, "123456"),
        ({10: "3", 2: "1", 3: "2"}, "123"),  # other keys are compared as the interpreter does
        ({Key("b"): "2", "a": "1", Key("c"): "3"}, "123"),
    ],
)
def test_extension_values_follow_their_sorted_names(monkeypatch, fields, order):
    monkeypatch.setattr(package, "sha256_hash", lambda text: text)
    salts = dict.fromkeys(SALTS, 1)
    got = ms.generate_memo_seal("t", "o", ext_fields=fields, **{**BASE, "salts": salts})
    assert got == "t" * 3 + SEAL + "o" + order


def test_missing_package_digest_is_an_import_error(monkeypatch):
    monkeypatch.delattr(package, "sha256_hash")
    with pytest.raises(ImportError, match="cannot import name 'sha256_hash'"):
        ms.generate_memo_seal("rule", "agent-7", **BASE)
    # The import comes first, before any check of the values.
    with pytest.raises(ImportError):
        ms.generate_memo_seal("rule", "agent-7")


def test_package_root_set_to_none_stops_the_import_as_the_statement_does(monkeypatch):
    monkeypatch.setitem(sys.modules, "vyr.domain.crypto_layer", None)

    def statement():
        from vyr.domain.crypto_layer import sha256_hash  # noqa: F401

    expected = outcome(statement)
    assert expected[0] is ModuleNotFoundError
    assert outcome(lambda: ms.generate_memo_seal("rule", "agent-7", **BASE)) == expected


@pytest.fixture
def fresh_import(monkeypatch):
    """Imports memo_seal anew; the first module is put back afterwards."""
    monkeypatch.setattr(package, "memo_seal", ms)
    monkeypatch.delitem(sys.modules, ms.__name__)
    return lambda: importlib.import_module(ms.__name__)


def test_a_digest_the_package_root_held_at_load_is_still_called(monkeypatch, fresh_import):
    # Only digest_kernel's own function is computed natively, whatever the root held at load.
    monkeypatch.setattr(package, "sha256_hash", lambda text: "root:" + text[:4])
    fresh = fresh_import()
    assert fresh is not ms
    assert fresh.generate_memo_seal("rule", "agent-7", **BASE) == "root:rule"
    monkeypatch.setattr(package, "sha256_hash", digest_kernel.sha256_hash)
    assert fresh.generate_memo_seal("rule", "agent-7", **BASE) == MINIMAL


def test_loading_does_not_need_the_package_digest(monkeypatch, fresh_import):
    monkeypatch.delattr(package, "sha256_hash")
    fresh = fresh_import()
    with pytest.raises(ImportError, match="cannot import name 'sha256_hash'"):
        fresh.generate_memo_seal("rule", "agent-7", **BASE)


def test_package_root_missing_from_the_modules_is_imported_again(monkeypatch):
    # The import binds the new package on its parent too; put the parent's attribute back after.
    monkeypatch.setattr(sys.modules["vyr.domain"], "crypto_layer", package)
    monkeypatch.delitem(sys.modules, "vyr.domain.crypto_layer")
    assert ms.generate_memo_seal("rule", "agent-7", **BASE) == MINIMAL


def test_safe_int_is_late_bound(monkeypatch):
    seen = []
    monkeypatch.setattr(ms, "safe_int", lambda text: seen.append(text) or 1)
    assert ms.generate_memo_seal("rule", "agent-7", **BASE) == MINIMAL_R1
    assert seen == ["3"]

    def failing(_text):
        raise ValueError("not a digit")

    monkeypatch.setattr(ms, "safe_int", failing)
    with pytest.raises(ValueError, match="^not a digit$"):
        ms.generate_memo_seal("rule", "agent-7", **BASE)
    monkeypatch.setattr(ms, "safe_int", lambda _text: 0.0)  # equal to 0: counts as 1
    assert ms.generate_memo_seal("rule", "agent-7", **BASE) == MINIMAL_R1


# -- the virtual account and password -----------------------------------------------------------


@pytest.mark.parametrize(
    ("salts", "expected"),
    [
        (SALTS, ("08ffa6", "8ffa3da26")),  # [4:9] + [-1:], [5:12] + [-2:]
        ({}, ("6f2086", "6f208ff6")),  # every salt 1: [1:6] + [-1:], [1:8] + [-1:]
        ({"salt1": 0, "salt2": 0, "salt4": 0, "salt5": 0}, ("6f2086", "6f208ff6")),
    ],
)
def test_account_password_known_answers(salts, expected):
    assert ms.extract_account_password(MINIMAL, salts) == expected


@pytest.mark.parametrize(
    "salts",
    [
        {"salt4": -3, "salt1": -60},
        {"salt4": 62, "salt5": 70, "salt1": 80, "salt2": -100},
        {"salt4": 2**70, "salt5": -(2**70), "salt1": 2**70, "salt2": -(2**70)},
        {"salt4": True, "salt5": False, "salt1": 0.0},
        {"salt4": 2.0},
        {"salt5": "7"},
        {"salt1": None},
    ],
)
def test_account_password_follows_the_interpreter(salts):
    def rendering(text):
        s4, s5, s1, s2 = (salts.get(k, 1) for k in ("salt4", "salt5", "salt1", "salt2"))
        s4, s5, s1, s2 = (1 if value == 0 else value for value in (s4, s5, s1, s2))
        return text[s4 : s4 + 5] + text[-s1:], text[s5 : s5 + 7] + text[-s2:]

    for text in (MINIMAL, "中文😀\ud800" * 5, ""):
        assert outcome(lambda t=text: ms.extract_account_password(t, salts)) == outcome(
            lambda t=text: rendering(t)
        )


# -- salts that take themselves out of the dict while in use -------------------------------------

FIELDS = dict(diff_1="d1", diff_2="d2", diff_3="d3", ext_fields={"a": "y", "b": "x"})
HEAD = "rule" * 3 + SEAL * 2 + "agent-7"


@pytest.mark.parametrize(
    ("key", "how", "hashed"),
    [
        # After a clear, every salt read later counts as 1.
        ("salt2", "pop", HEAD + "d1" * 3 + "d2" * 4 + "d3" * 5 + "y" * 3 + "x" * 4),
        ("salt2", "clear", HEAD + "d1" + "d2" + "d3" + "y" + "x"),
        ("salt3", "pop", HEAD + "d1" * 3 + "d2" * 4 + "d3" * 5 + "y" + "x" * 4),
        # salt4 and salt5 were read before diff_1 is repeated
        ("salt3", "clear", HEAD + "d1" * 3 + "d2" * 4 + "d3" * 5 + "y" + "x"),
        ("salt5", "clear", HEAD + "d1" * 3 + "d2" * 4 + "d3" * 5 + "y" + "x"),
    ],
)
def test_info_cipher_with_salts_that_take_themselves_out(key, how, hashed):
    salts = self_removing_salts(SALTS, key, how, SelfRemovingIndex)
    got = ms.generate_memo_seal("rule", "agent-7", **FIELDS, **{**BASE, "salts": salts})
    assert got == digest_kernel.sha256_hash(hashed)
    assert key not in salts


@pytest.mark.parametrize("kind", [SelfRemovingInt, SelfRemovingIndex])
@pytest.mark.parametrize("how", ["pop", "clear"])
@pytest.mark.parametrize("key", ["salt4", "salt5", "salt1", "salt2"])
def test_account_password_with_salts_that_take_themselves_out(key, how, kind):
    # The four salts are read before any is compared with 0 or used in a slice.
    salts = self_removing_salts(SALTS, key, how, kind)
    assert ms.extract_account_password(MINIMAL, salts) == ms.extract_account_password(
        MINIMAL, SALTS
    )
    assert key not in salts
