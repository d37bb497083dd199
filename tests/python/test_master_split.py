import logging

import pytest

from vyr.domain.crypto_layer import master_split as ms

LOGGER_NAME = "vyr.domain.crypto_layer.master_split"
MISSING = "root_key format missing weight parameter, using default value 1000"
NON_NUMERIC = "root_key format contains non-numeric weight parameter, using default value 1000"


@pytest.fixture
def records(caplog):
    """The module's records at every level, as (logger name, level, message)."""
    caplog.set_level(logging.DEBUG, logger=LOGGER_NAME)

    def read():
        return [(r.name, r.levelno, r.getMessage()) for r in caplog.records]

    return read


def test_constant_and_logger():
    assert ms.DEFAULT_WEIGHT_PARAM == 1000 and type(ms.DEFAULT_WEIGHT_PARAM) is int
    assert ms.logger is logging.getLogger(LOGGER_NAME)
    assert ms.logger.handlers == [] and ms.logger.level == logging.NOTSET


@pytest.mark.parametrize(
    ("root_key", "expected"),
    [
        ("myPersonalKey_12345", ("myPersonalKey", 12345)),
        ("_12345", ("", 12345)),
        ("中文密钥😀_1700000000000123", ("中文密钥😀", 1700000000000123)),
        ("k_0", ("k", 0)),
        ("k_007", ("k", 7)),
        ("k_" + "9" * 40, ("k", int("9" * 40))),  # exact beyond 64 bits
        ("\ud800key_42", ("\ud800key", 42)),
    ],
)
def test_well_formed_root_keys_log_nothing(records, root_key, expected):
    result = ms.parse_root_key(root_key)
    assert result == expected
    assert type(result) is tuple and type(result[1]) is int
    assert records() == []


def test_empty_text_logs_nothing(records):
    assert ms.parse_root_key("") == ("", 1000)
    assert records() == []


@pytest.mark.parametrize("root_key", ["justAKey", "中文", "a b c", "-"])
def test_missing_weight(records, root_key):
    assert ms.parse_root_key(root_key) == (root_key, 1000)
    assert records() == [(LOGGER_NAME, logging.DEBUG, MISSING)]


@pytest.mark.parametrize(
    ("root_key", "personal_key"),
    [
        ("key_123abc", "key"),
        ("key_12_34", "key"),  # two underscores: split at the first only
        ("key_", "key"),
        ("key_ 12", "key"),
        ("key_-5", "key"),
        ("key_١٢", "key"),  # not ASCII digits
        ("__", ""),
    ],
)
def test_non_numeric_weight(records, root_key, personal_key):
    assert ms.parse_root_key(root_key) == (personal_key, 1000)
    assert records() == [(LOGGER_NAME, logging.DEBUG, NON_NUMERIC)]


def test_records_are_fixed_texts_without_arguments(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER_NAME)
    ms.parse_root_key("plain")
    ms.parse_root_key("key_x")
    assert [r.msg for r in caplog.records] == [MISSING, NON_NUMERIC]
    assert all(r.args == () for r in caplog.records)
    assert all(r.levelname == "DEBUG" for r in caplog.records)


def test_nothing_is_logged_above_debug(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER_NAME)
    assert ms.parse_root_key("plain") == ("plain", 1000)
    assert caplog.records == []


def test_accessors(records):
    assert ms.get_personal_key("myPersonalKey_12345") == "myPersonalKey"
    assert ms.get_weight_param("myPersonalKey_12345") == 12345
    assert ms.get_personal_key(root_key="_5") == ""
    assert ms.get_weight_param(root_key="plain") == 1000
    assert records() == [(LOGGER_NAME, logging.DEBUG, MISSING)]


def test_accessors_log_what_parse_root_key_logs(records):
    ms.get_personal_key("key_x")
    ms.get_weight_param("key_x")
    assert records() == [(LOGGER_NAME, logging.DEBUG, NON_NUMERIC)] * 2


def test_accessors_call_the_module_parse_root_key(monkeypatch):
    seen = []

    def replacement(root_key):
        seen.append(root_key)
        return ["first", "second"]

    monkeypatch.setattr(ms, "parse_root_key", replacement)
    assert ms.get_personal_key("a_1") == "first"
    assert ms.get_weight_param(root_key="b_2") == "second"
    assert seen == ["a_1", "b_2"]


def test_safe_int_is_late_bound(monkeypatch):
    seen = []

    def replacement(text):
        seen.append(text)
        return 77

    monkeypatch.setattr(ms, "safe_int", replacement)
    assert ms.parse_root_key("key_12345") == ("key", 77)
    assert ms.parse_root_key("key_abc") == ("key", 77)
    assert seen == ["12345", "abc"]


def test_value_error_subclasses_fall_back(monkeypatch, records):
    def replacement(text):
        raise UnicodeDecodeError("utf-8", b"x", 0, 1, "bad")

    monkeypatch.setattr(ms, "safe_int", replacement)
    assert ms.parse_root_key("key_1") == ("key", 1000)
    assert records() == [(LOGGER_NAME, logging.DEBUG, NON_NUMERIC)]


@pytest.mark.parametrize("raised", [TypeError("other"), KeyError("k"), KeyboardInterrupt()])
def test_other_safe_int_errors_pass_through(monkeypatch, records, raised):
    def replacement(text):
        raise raised

    monkeypatch.setattr(ms, "safe_int", replacement)
    with pytest.raises(type(raised)) as info:
        ms.parse_root_key("key_12345")
    assert info.value is raised
    assert records() == []


def test_default_follows_the_module_constant_but_the_text_does_not(monkeypatch, records):
    monkeypatch.setattr(ms, "DEFAULT_WEIGHT_PARAM", 5)
    assert ms.parse_root_key("plain") == ("plain", 5)
    assert ms.parse_root_key("key_x") == ("key", 5)
    assert ms.parse_root_key("") == ("", 5)
    assert records() == [
        (LOGGER_NAME, logging.DEBUG, MISSING),
        (LOGGER_NAME, logging.DEBUG, NON_NUMERIC),
    ]


def test_records_go_through_the_module_logger(monkeypatch):
    class Recorder:
        def __init__(self):
            self.calls = []

        def debug(self, *args, **kwargs):
            self.calls.append((args, kwargs))

    recorder = Recorder()
    monkeypatch.setattr(ms, "logger", recorder)
    ms.parse_root_key("plain")
    assert recorder.calls == [((MISSING,), {})]
