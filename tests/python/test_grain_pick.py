import pytest
from support import outcome

from vyr.domain.crypto_layer import grain_pick as gp

KEYS = [f"salt{i}" for i in range(1, 11)]


def table(personal_key: str, weight_param: int) -> list[int]:
    """The salts table read literally with Python's exact integers."""
    key_length = len(personal_key)
    ascii_sum = sum(ord(c) for c in personal_key)
    weight_str = str(weight_param)
    raw_and_fallback = [
        (key_length % 10, 1),
        (weight_param % 10, 1),
        (ascii_sum % 10, 1),
        ((key_length + weight_param) % 10, 1),
        (int(weight_str[-2]) if len(weight_str) >= 2 else 1, 1),
        ((ascii_sum + weight_param) % 10, 2),
        (((key_length % 10) * ((key_length // 10) % 10)) % 10, 4),
        ((key_length * weight_param) % 10, 1),
        ((ascii_sum ^ key_length) % 10, 5),
        ((weight_param * ascii_sum) % 10, 3),
    ]
    return [raw if raw != 0 else fallback for raw, fallback in raw_and_fallback]


def test_worked_example():
    # "abcdefgh": 8 characters whose code points sum to 804; weight parameter 12.
    assert sum(map(ord, "abcdefgh")) == 804
    salts = gp.extract_grain_picks("abcdefgh", 12)
    assert salts == dict(zip(KEYS, [8, 2, 4, 1, 1, 6, 4, 6, 2, 8], strict=True))
    assert list(salts) == KEYS
    assert all(type(v) is int for v in salts.values())


@pytest.mark.parametrize(
    "personal_key",
    [
        "abcdefgh",
        "personal-key-0001",
        "中文密钥😀abcd",
        "\ud800\udfffsurrogates",
        "é" * 23,
        "~" * 199,
    ],
)
@pytest.mark.parametrize(
    "weight_param",
    [
        1,
        7,
        10,
        105,  # tens digit 0
        1_700_000_000_123_456,  # 16 digits
        99_999_999_999_999_999_999,  # 20 digits, beyond 64 bits
        1_234_567_890_123_456_789_012_345,  # 25 digits
        10**60 + 91,
    ],
)
def test_matches_exact_arithmetic(personal_key, weight_param):
    salts = gp.extract_grain_picks(personal_key, weight_param)
    assert list(salts.values()) == table(personal_key, weight_param)
    assert gp.validate_salts(salts) is True


def test_known_answers_beyond_64_bits():
    # Written down once from the table by hand-checked Python arithmetic.
    assert list(gp.extract_grain_picks("abcdefgh", 12345678901234567890).values()) == [
        8, 1, 4, 8, 9, 4, 4, 1, 2, 3,
    ]  # fmt: skip
    assert list(gp.extract_grain_picks("abcdefgh", 1234567890123456789012345).values()) == [
        8, 5, 4, 3, 4, 9, 4, 1, 2, 3,
    ]  # fmt: skip


@pytest.mark.parametrize("personal_key", ["", "abcdefg", "中文密钥abc"])
@pytest.mark.parametrize("weight_param", [12, 0, -5])
def test_short_key_is_reported_first(personal_key, weight_param):
    with pytest.raises(gp.GrainPickError) as info:
        gp.extract_grain_picks(personal_key, weight_param)
    assert str(info.value) == "个人密钥必须至少8位字符"
    assert info.value.__cause__ is None and info.value.__context__ is None


@pytest.mark.parametrize(
    "weight_param", [0, -1, -(10**30), 0.9, False, pytest.param(-(10**5000), id="-10**5000")]
)
def test_weight_must_be_positive(weight_param):
    with pytest.raises(gp.GrainPickError) as info:
        gp.extract_grain_picks("abcdefgh", weight_param)
    assert str(info.value) == "权重参数必须是正整数"


def test_salt5():
    assert gp.extract_grain_picks("abcdefgh", 7)["salt5"] == 1  # one digit
    assert gp.extract_grain_picks("abcdefgh", 1205)["salt5"] == 1  # tens digit 0
    assert gp.extract_grain_picks("abcdefgh", 1234)["salt5"] == 3


@pytest.mark.parametrize("length", [8, 9])
def test_salt7_below_ten_characters(length):
    assert gp.extract_grain_picks("k" * length, 12)["salt7"] == 4


def test_floats_and_bools_are_converted():
    assert gp.extract_grain_picks("abcdefgh", 12.99) == gp.extract_grain_picks("abcdefgh", 12)
    assert gp.extract_grain_picks("abcdefgh", True) == gp.extract_grain_picks("abcdefgh", 1)


def test_salt5_goes_through_the_module_safe_int(monkeypatch):
    seen = []
    monkeypatch.setattr(gp, "safe_int", lambda text: seen.append(text) or 7)
    assert gp.extract_grain_picks("abcdefgh", 1234)["salt5"] == 7
    assert gp.extract_grain_picks("abcdefgh", 5)["salt5"] == 1  # nothing to read
    assert seen == ["3"]
    monkeypatch.setattr(gp, "safe_int", lambda text: 0)
    assert gp.extract_grain_picks("abcdefgh", 1234)["salt5"] == 1


def test_safe_int_failures_propagate_unwrapped(monkeypatch):
    def failing(text):
        raise ValueError("digit")

    monkeypatch.setattr(gp, "safe_int", failing)
    with pytest.raises(ValueError, match="^digit$"):
        gp.extract_grain_picks("abcdefgh", 1234)


def test_get_salt():
    salts = gp.extract_grain_picks("abcdefgh", 12)
    assert [gp.get_salt(salts, n) for n in range(1, 6)] == [8, 2, 4, 1, 1]
    assert gp.get_salt(salts=salts, salt_number=3.7) == 4
    assert gp.get_salt({"salt2": 42}, 2) == 42  # handed back as it is stored
    assert gp.get_salt({"salt1": True}, True) is True


@pytest.mark.parametrize("number", [0, 6, 10, -1, 10**40])
def test_get_salt_serves_only_one_to_five(number):
    salts = gp.extract_grain_picks("abcdefgh", 12)
    with pytest.raises(gp.GrainPickError) as info:
        gp.get_salt(salts, number)
    assert str(info.value) == "动态盐编号必须在1-5之间"


def test_get_salt_missing():
    with pytest.raises(gp.GrainPickError) as info:
        gp.get_salt({}, 3)
    assert str(info.value) == "动态盐3不存在"
    with pytest.raises(gp.GrainPickError, match="^动态盐编号必须在1-5之间$"):
        gp.get_salt({}, 6)


def valid():
    return dict(zip(KEYS, range(1, 10), strict=False)) | {"salt10": 9}


@pytest.mark.parametrize(
    ("change", "result"),
    [
        ({}, True),
        ({"salt3": True}, True),  # booleans count as integers
        ({"extra": "ignored", "salt0": 0}, True),
        ({"salt1": 0}, False),
        ({"salt10": 10}, False),
        ({"salt5": 5.0}, False),
        ({"salt5": "5"}, False),
        ({"salt5": None}, False),
        ({"salt2": False}, False),  # False is 0
        ({"salt2": -3}, False),
        ({"salt2": 10**30}, False),
    ],
)
def test_validate_salts(change, result):
    assert gp.validate_salts(valid() | change) is result


@pytest.mark.parametrize("missing", KEYS)
def test_validate_salts_needs_every_key(missing):
    salts = valid()
    del salts[missing]
    assert gp.validate_salts(salts) is False


def test_validate_salts_checks_keys_before_values():
    salts = valid() | {"salt1": "bad"}
    del salts["salt10"]
    assert gp.validate_salts(salts) is False
    assert gp.validate_salts({}) is False


def fail(error):
    raise error


# A salt's own comparison may change the dict while it is being judged. What may come out: the
# answer, the failure that code raised, or the KeyError of a key gone before its turn (salts[key]).
@pytest.mark.parametrize(
    ("action", "expected"),
    [
        pytest.param(lambda salts: salts.pop("salt3"), True, id="pops itself"),
        pytest.param(lambda salts: salts.update(salt3=0), True, id="rewrites itself"),
        pytest.param(dict.clear, (KeyError, "'salt4'"), id="clears the dict"),
        pytest.param(lambda salts: fail(ValueError("no")), (ValueError, "no"), id="raises"),
    ],
)
def test_validate_salts_survives_a_salt_that_changes_the_dict(action, expected):
    salts = valid()

    class Salt(int):
        def __lt__(self, other):
            action(salts)
            return int(self) < other

    salts["salt3"] = Salt(3)  # the dict holds the only reference
    assert outcome(lambda: gp.validate_salts(salts)) == expected


def test_validate_salts_survives_a_key_that_empties_the_dict():
    class Key:
        armed = False

        def __hash__(self):
            return hash("salt5")  # compared whenever "salt5" is looked up

        def __eq__(self, other):
            if Key.armed:
                salts.clear()
            return False

    salts = {Key(): 0} | valid()
    Key.armed = True
    assert gp.validate_salts(salts) is False
    assert salts == {}  # the key was compared


def test_extract_single_salt():
    assert gp.extract_single_salt("abcdefgh", 12, 1) == 8
    assert gp.extract_single_salt(personal_key="abcdefgh", weight_param=12, salt_number=5) == 1
    with pytest.raises(gp.GrainPickError, match="^动态盐编号必须在1-5之间$"):
        gp.extract_single_salt("abcdefgh", 12, 6)
    with pytest.raises(gp.GrainPickError, match="^个人密钥必须至少8位字符$"):
        gp.extract_single_salt("short", 12, 6)
    with pytest.raises(gp.GrainPickError, match="^权重参数必须是正整数$"):
        gp.extract_single_salt("abcdefgh", 0, 9)


def test_extract_single_salt_calls_the_module_functions(monkeypatch):
    calls = []

    def extract(personal_key, weight_param):
        calls.append(("extract", personal_key, weight_param))
        return {"salt2": "two"}

    def get(salts, salt_number):
        calls.append(("get", salts, salt_number))
        return salts[f"salt{salt_number}"]

    monkeypatch.setattr(gp, "extract_grain_picks", extract)
    assert gp.extract_single_salt("k", 12.5, 2) == "two"
    monkeypatch.setattr(gp, "get_salt", get)
    assert gp.extract_single_salt("k", 12, 2.0) == "two"
    assert calls == [("extract", "k", 12), ("extract", "k", 12), ("get", {"salt2": "two"}, 2)]


def test_extract_single_salt_native_get_salt_checks_what_it_is_handed(monkeypatch):
    monkeypatch.setattr(gp, "extract_grain_picks", lambda key, weight: [1, 2, 3])
    with pytest.raises(TypeError, match=r"get_salt\(\) argument 'salts' must be dict, not list"):
        gp.extract_single_salt("abcdefgh", 12, 1)
