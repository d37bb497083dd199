import random
import sys
import time
import types

import pytest
from support import interpreter_message, outcome

from vyr.domain.crypto_layer import tally_mint as tm

TIMESTAMP = 1_700_000_000_123


def test_module_names_imported_at_load():
    from typing import Optional

    from vyr.domain.crypto_layer.utils import safe_int

    assert tm.time is time and tm.random is random
    assert tm.Optional is Optional and tm.safe_int is safe_int


def test_generate_with_timestamp():
    weight = tm.generate_weight_parameter_with_timestamp(TIMESTAMP)
    text = str(weight)
    assert type(weight) is int and len(text) == 16
    assert text[:13] == str(TIMESTAMP) and 100 <= int(text[13:]) <= 999


def test_generate_from_the_clock():
    before = int(time.time() * 1000)
    weight = tm.generate_weight_parameter()
    after = int(time.time() * 1000)
    assert before <= weight // 1000 <= after and 100 <= weight % 1000 <= 999
    assert tm.validate_weight_parameter(weight)
    none_weight = tm.generate_weight_parameter_with_timestamp(None)
    assert before <= none_weight // 1000 and tm.generate_weight_parameter_with_timestamp() > 0


def test_random_seed_reproduces_the_random_part():
    random.seed(1234)
    first = [tm.generate_weight_parameter_with_timestamp(TIMESTAMP) for _ in range(5)]
    random.seed(1234)
    expected = [int(f"{TIMESTAMP}{random.randint(100, 999)}") for _ in range(5)]
    random.seed(1234)
    again = [tm.generate_weight_parameter_with_timestamp(timestamp_ms=TIMESTAMP) for _ in range(5)]
    assert first == expected == again


def test_generators_look_up_time_and_randint_at_each_call(monkeypatch):
    monkeypatch.setattr(time, "time", lambda: 1_700_000_000.1239)
    monkeypatch.setattr(random, "randint", lambda low, high: (low, high) == (100, 999) and 456)
    assert tm.generate_weight_parameter() == 1_700_000_000_123_456
    assert tm.generate_weight_parameter_with_timestamp() == 1_700_000_000_123_456


def test_replaced_module_names_are_honoured(monkeypatch):
    class FakeTime:
        @staticmethod
        def time():
            return 12.5  # int(12.5 * 1000) = 12500

    class FakeRandom:
        @staticmethod
        def randint(low, high):
            return 100

    monkeypatch.setattr(tm, "time", FakeTime)
    monkeypatch.setattr(tm, "random", FakeRandom)
    assert tm.generate_weight_parameter() == 12500100


@pytest.mark.parametrize(("timestamp", "prefix"), [(0, ""), (5, "5"), (12.9, "12"), (True, "1")])
def test_short_and_converted_timestamps(timestamp, prefix):
    random.seed(7)
    weight = tm.generate_weight_parameter_with_timestamp(timestamp)
    random.seed(7)
    assert weight == int(prefix + str(random.randint(100, 999)))


def test_zero_timestamp_gives_a_three_digit_weight_that_does_not_validate():
    weight = tm.generate_weight_parameter_with_timestamp(0)
    assert 100 <= weight <= 999
    assert tm.validate_weight_parameter(weight) is False


def test_large_timestamp_is_exact():
    stamp = 10**30 + 7
    weight = tm.generate_weight_parameter_with_timestamp(stamp)
    assert weight // 1000 == stamp


def test_generation_goes_through_safe_int(monkeypatch):
    seen = []
    monkeypatch.setattr(tm, "safe_int", lambda text: seen.append(text) or -1)
    monkeypatch.setattr(random, "randint", lambda low, high: 321)
    assert tm.generate_weight_parameter_with_timestamp(99) == -1
    assert seen == ["99321"]


@pytest.mark.parametrize(
    ("patch", "message"),
    [
        (
            lambda mp: mp.setattr(time, "time", lambda: 1 / 0),
            "权重参数生成失败: " + interpreter_message(lambda: 1 / 0),
        ),
        (
            lambda mp: mp.setattr(
                random, "randint", lambda a, b: (_ for _ in ()).throw(OSError("rng"))
            ),
            "权重参数生成失败: rng",
        ),
        (
            lambda mp: mp.setattr(tm, "safe_int", lambda text: int("x")),
            "权重参数生成失败: " + interpreter_message(lambda: int("x")),
        ),
        (
            lambda mp: mp.delattr(tm, "safe_int"),
            "权重参数生成失败: " + interpreter_message(lambda: eval("safe_int", {})),
        ),
        (
            lambda mp: mp.delattr(time, "time"),
            "权重参数生成失败: " + interpreter_message(lambda: types.ModuleType("time").time),
        ),
    ],
    ids=["clock fails", "random fails", "safe_int fails", "no safe_int", "no time.time"],
)
def test_generation_failures_are_wrapped(monkeypatch, patch, message):
    patch(monkeypatch)
    with pytest.raises(tm.WeightGenerationError) as info:
        tm.generate_weight_parameter()
    assert str(info.value) == message
    assert info.value.__cause__ is None and info.value.__context__ is not None


class Unprintable(Exception):
    def __str__(self):
        raise LookupError("no text")


def test_a_failure_whose_text_fails_leaves_as_that_failure(monkeypatch):
    """As f"...{e}" inside the except block: the failure of str(e) is what the caller sees,
    chained to the failure it was handling."""

    def randint(low, high):
        raise Unprintable

    monkeypatch.setattr(random, "randint", randint)
    with pytest.raises(LookupError, match="^no text$") as info:
        tm.generate_weight_parameter()
    assert type(info.value.__context__) is Unprintable
    assert info.value.__cause__ is None


def test_negative_timestamp_fails_in_safe_int_and_is_wrapped():
    with pytest.raises(tm.WeightGenerationError, match="^权重参数生成失败: ") as info:
        tm.generate_weight_parameter_with_timestamp(-5)
    assert type(info.value.__context__) is ValueError


def test_even_the_module_error_is_wrapped_in_generation(monkeypatch):
    def failing(text):
        raise tm.WeightGenerationError("inner")

    monkeypatch.setattr(tm, "safe_int", failing)
    with pytest.raises(tm.WeightGenerationError) as info:
        tm.generate_weight_parameter_with_timestamp(1)
    assert str(info.value) == "权重参数生成失败: inner"


def test_interrupts_are_not_wrapped(monkeypatch):
    def interrupted():
        raise KeyboardInterrupt

    monkeypatch.setattr(time, "time", interrupted)
    with pytest.raises(KeyboardInterrupt):
        tm.generate_weight_parameter()


def test_parse():
    weight = int(f"{TIMESTAMP}456")
    parsed = tm.parse_weight_parameter(weight)
    assert parsed == {"timestamp_ms": TIMESTAMP, "random_num": 456, "total_length": 16}
    assert list(parsed) == ["timestamp_ms", "random_num", "total_length"]
    assert tm.parse_weight_parameter(weight_param=1000) == {
        "timestamp_ms": 1,
        "random_num": 0,
        "total_length": 4,
    }
    big = 10**24 + 5
    assert tm.parse_weight_parameter(big) == {
        "timestamp_ms": 10**21,
        "random_num": 5,
        "total_length": 25,
    }
    assert tm.parse_weight_parameter(1234.9) == {
        "timestamp_ms": 1,
        "random_num": 234,
        "total_length": 4,
    }


@pytest.mark.parametrize("weight", [999, 0, 5, -12, 99.9])
def test_parse_short_text(weight):
    with pytest.raises(tm.WeightGenerationError) as info:
        tm.parse_weight_parameter(weight)
    assert str(info.value) == "权重参数格式无效"


def test_parse_converts_the_random_part_first(monkeypatch):
    seen = []
    monkeypatch.setattr(tm, "safe_int", lambda text: seen.append(text) or len(text))
    assert tm.parse_weight_parameter(1234567) == {
        "timestamp_ms": 4,
        "random_num": 3,
        "total_length": 7,
    }
    assert seen == ["567", "1234"]


def test_parse_lets_safe_int_failures_pass():
    with pytest.raises(ValueError):
        tm.parse_weight_parameter(-1234)  # "-1" reaches safe_int


@pytest.mark.parametrize(
    ("weight", "valid"),
    [
        (0, False),
        (-1, False),
        (-(10**16), False),
        (10**14, False),  # 15 digits
        (10**15, True),  # 16 digits
        (1_700_000_000_123_456, True),
        (10**20 - 1, True),  # 20 digits
        (10**20, False),  # 21 digits
        pytest.param(-(10**5000), False, id="negative, too long for str()"),
        (1e15, True),
        (True, False),
    ],
)
def test_validate(weight, valid):
    assert tm.validate_weight_parameter(weight) is valid


@pytest.mark.parametrize("limit", [None, 0, 5001], ids=["default", "off", "above"])
def test_validate_writes_the_weight_as_str_does(limit):
    """Past the program's digit limit str() refuses the int, and so does the rule's test."""
    previous = sys.get_int_max_str_digits()
    if limit is not None:
        sys.set_int_max_str_digits(limit)
    try:
        for weight in (10**4299, 10**4300, 10**5000):
            expected = outcome(lambda weight=weight: 16 <= len(str(weight)) <= 20)
            assert outcome(lambda weight=weight: tm.validate_weight_parameter(weight)) == expected
    finally:
        sys.set_int_max_str_digits(previous)


@pytest.mark.parametrize("position", [1, 5, 16])
def test_digits_from_either_end(position):
    weight = 1_700_000_000_123_456
    text = str(weight)
    assert tm.get_weight_digit(weight, position) == int(text[position - 1])
    assert tm.get_weight_digit_from_end(weight, position) == int(text[-position])


def test_first_and_last_digit():
    assert tm.get_weight_digit(9_876_543_210_123_456, 1) == 9
    assert tm.get_weight_digit_from_end(9_876_543_210_123_456, 1) == 6
    assert tm.get_weight_digit(weight_param=10**24, position=25) == 0
    assert tm.get_weight_digit_from_end(10**24, 25) == 1
    assert tm.get_weight_digit(123, 2.9) == 2  # position truncated


@pytest.mark.parametrize("function", [tm.get_weight_digit, tm.get_weight_digit_from_end])
@pytest.mark.parametrize(
    ("weight", "position", "text"),
    [
        (1_700_000_000_123_456, 0, "0"),
        (1_700_000_000_123_456, 17, "17"),
        (1_700_000_000_123_456, -1, "-1"),
        (123, 10**30, "1" + "0" * 30),
        (123, 0.5, "0"),
    ],
)
def test_position_out_of_range(function, weight, position, text):
    with pytest.raises(tm.WeightGenerationError) as info:
        function(weight, position)
    assert str(info.value) == "位置" + text + "超出权重参数长度范围"


def test_digits_go_through_safe_int(monkeypatch):
    seen = []
    monkeypatch.setattr(tm, "safe_int", lambda text: seen.append(text) or "anything")
    assert tm.get_weight_digit(123, 1) == "anything"
    assert tm.get_weight_digit_from_end(123, 1) == "anything"
    assert seen == ["1", "3"]


def test_minus_sign_reaches_safe_int():
    with pytest.raises(ValueError):
        tm.get_weight_digit(-123, 1)
    assert tm.get_weight_digit_from_end(-123, 3) == 1
    with pytest.raises(ValueError):
        tm.get_weight_digit_from_end(-123, 4)
