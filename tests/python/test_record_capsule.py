import copy
import enum
import gc
import json
import pickle
import re
import subprocess
import sys
import textwrap
import tracemalloc
import weakref

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from support import RECORD_FIELDS, interpreter_message

from vyr.domain.crypto_layer import record_capsule as rc
from vyr.domain.crypto_layer.record_capsule import RecordCapsule, RecordCapsuleBuilder

FIELDS = RECORD_FIELDS
TEXT_FIELDS = FIELDS[:6]
ACCOUNT = "0123456789abcdef" * 4
PASSWORD = "FEDCBA9876543210" * 4
HARDWARE = "a1B2c3D4e5F6a7b8" * 4
SAMPLE = {
    "info_type": "认知规则",
    "info_owner": "agent-7",
    "info_plaintext": '内容: "引号" \\ 反斜杠\n换行\t制表',
    "extract_account": ACCOUNT,
    "extract_password": PASSWORD,
    "hardware_hash": HARDWARE,
    "key_version": 1,
}

# Characters the JSON writer and reader must treat exactly as the standard library does.
ODD_CHARACTERS = (
    '"\\/\b\f\n\r\t\x00\x01\x1f\x20\x7f\x80\xa0é中文😀\u2028\u2029\ufeff\uffff'
    "\U0010ffff\ud800\udbff\udc00\udfff<>&'"
)


def fields(record):
    return [getattr(record, name) for name in FIELDS]


@pytest.fixture
def record():
    return RecordCapsule(*[SAMPLE[name] for name in TEXT_FIELDS])


# -- construction and the dict form --------------------------------------------------------------


def test_dict_form_has_the_seven_keys_in_order_with_version_1(record):
    data = record.to_dict()
    assert list(data) == FIELDS
    assert data == SAMPLE
    assert type(data["key_version"]) is int


def test_dict_round_trip_keeps_every_value(record):
    again = RecordCapsule.from_dict(record.to_dict())
    assert fields(again) == fields(record)
    assert again is not record


def test_constructor_accepts_keywords_and_any_text():
    made = RecordCapsule(
        key_version=3,
        hardware_hash="h",
        extract_password="",
        extract_account="not hex",
        info_plaintext="\ud800",
        info_owner="o",
        info_type="t",
    )
    assert fields(made) == ["t", "o", "\ud800", "not hex", "", "h", 3]
    assert list(vars(made)) == FIELDS  # set in the order of the table


@pytest.mark.parametrize(
    ("given_version", "stored"),
    [(2, 2), (True, 1), (2.9, 2), (-1.5, -1), (10**30, 10**30)],
)
def test_key_version_goes_through_integer_conversion(given_version, stored):
    made = RecordCapsule("t", "o", "p", "a", "b", "c", given_version)
    assert made.key_version == stored and type(made.key_version) is int


class Text(str):
    pass


@pytest.mark.parametrize(
    ("arguments", "keywords", "message"),
    [
        ((None, "o", "p", "a", "b", "c"), {}, "argument 'info_type' must be str, not None"),
        (("t", "o", "p", "a", "b", 5), {}, "argument 'hardware_hash' must be str, not int"),
        (("t", b"o", "p", "a", "b", "c"), {}, "argument 'info_owner' must be str, not bytes"),
        (("t", "o", Text("p"), "a", "b", "c"), {}, "argument 'info_plaintext' must be str"),
        (("t", "o", "p", "a", "b", "c", "1"), {}, "argument 'key_version' must be int"),
        (("t", "o", "p", "a", "b", "c", None), {}, "argument 'key_version' must be int"),
        (("t", "o", "p", "a", "b"), {}, "missing 1 required positional argument: 'hardware_hash'"),
        (("t", "o", "p", "a", "b", "c", 1, 2), {}, "positional arguments but 8 were given"),
        (("t", "o", "p", "a", "b", "c"), {"colour": 1}, "unexpected keyword argument 'colour'"),
        (("t", "o", "p", "a", "b", "c"), {"info_type": "x"}, "multiple values for argument"),
    ],
)
def test_constructor_type_rules(arguments, keywords, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        RecordCapsule(*arguments, **keywords)


def test_from_dict_fills_absent_keys_and_ignores_others():
    empty = RecordCapsule.from_dict({})
    assert fields(empty) == ["", "", "", "", "", "", 1]
    assert empty.validate() is False
    partial = RecordCapsule.from_dict({"info_owner": "o", "key_version": 2.5, "extra": object()})
    assert fields(partial) == ["", "o", "", "", "", "", 2]
    assert "extra" not in vars(partial)


@pytest.mark.parametrize(
    "data",
    [
        {"info_type": None},
        {"hardware_hash": 1},
        {"key_version": "1"},
        {"key_version": None},
    ],
)
def test_from_dict_values_follow_the_constructor_rules(data):
    with pytest.raises(TypeError, match="RecordCapsule.__init__"):
        RecordCapsule.from_dict(data)


@pytest.mark.parametrize("data", [None, [], [("info_type", "t")], "{}"])
def test_from_dict_wants_a_dict(data):
    with pytest.raises(TypeError, match=r"from_dict\(\) argument 'data' must be dict"):
        RecordCapsule.from_dict(data)


def test_from_dict_rejects_dict_subclasses():
    class Mapping(dict):
        pass

    with pytest.raises(TypeError, match="must be dict, not Mapping"):
        RecordCapsule.from_dict(Mapping())


def test_parts_are_split_in_order(record):
    assert list(record.get_ciphertext_parts().items()) == [
        ("extract_account", ACCOUNT),
        ("extract_password", PASSWORD),
        ("hardware_hash", HARDWARE),
    ]
    assert list(record.get_plaintext_parts().items()) == [
        ("info_type", SAMPLE["info_type"]),
        ("info_owner", SAMPLE["info_owner"]),
        ("info_plaintext", SAMPLE["info_plaintext"]),
    ]


def test_attributes_are_read_at_call_time(record):
    record.info_type = "新类型"
    record.hardware_hash = "changed"
    record.key_version = 7
    record.info_owner = ["not", "text"]
    assert record.to_dict()["info_type"] == "新类型"
    assert record.get_ciphertext_parts()["hardware_hash"] == "changed"
    assert record.get_plaintext_parts()["info_owner"] == ["not", "text"]
    assert json.loads(record.to_json())["key_version"] == 7
    assert str(record) == "RecordCapsule(type=新类型, owner=['not', 'text'], version=7)"
    del record.info_plaintext
    with pytest.raises(AttributeError) as info:
        record.to_dict()
    # What a plain class of that name says of the missing attribute.
    plain = type("RecordCapsule", (), {})()
    assert str(info.value) == interpreter_message(lambda: plain.info_plaintext)


# -- the JSON form --------------------------------------------------------------------------------


def test_json_layout_keeps_chinese_as_characters(record):
    record.info_plaintext = "中文"
    assert record.to_json() == (
        '{"info_type": "认知规则", "info_owner": "agent-7", "info_plaintext": "中文", '
        f'"extract_account": "{ACCOUNT}", "extract_password": "{PASSWORD}", '
        f'"hardware_hash": "{HARDWARE}", "key_version": 1}}'
    )


@pytest.mark.parametrize(
    ("name", "value"),
    [
        ("info_plaintext", ODD_CHARACTERS),
        ("info_type", ""),
        ("info_owner", "\ud83d\ude00"),  # a surrogate pair stays two code points
        ("extract_account", "\x00" * 3 + "\\u0000"),
        ("key_version", 0),
        ("key_version", -(10**40)),
        # Values the record never produces itself, which the standard encoder then handles.
        ("key_version", 1.5),
        ("key_version", float("nan")),
        ("key_version", float("-inf")),
        ("key_version", True),
        ("key_version", None),
        ("info_owner", ["列表", ("tuple", 1)]),
        ("info_owner", {"nested": {"中": [None, False]}, 2: "int key"}),
        ("info_type", Text("str subclass")),
        ("key_version", enum.IntEnum("Version", "ONE")(1)),
    ],
)
def test_to_json_is_the_standard_encoding(record, name, value):
    setattr(record, name, value)
    assert record.to_json() == json.dumps(record.to_dict(), ensure_ascii=False)


# Any code point, lone surrogates included, with the characters that need escapes made common.
ANY_TEXT = st.text(st.one_of(st.characters(exclude_categories=()), st.sampled_from(ODD_CHARACTERS)))


@settings(max_examples=300, deadline=None)
@given(st.lists(ANY_TEXT, min_size=6, max_size=6), st.integers())
def test_json_matches_the_library_for_any_text(texts, version):
    made = RecordCapsule(*texts, version)
    text = made.to_json()
    assert text == json.dumps(made.to_dict(), ensure_ascii=False)
    assert fields(RecordCapsule.from_json(text)) == texts + [version]
    # Text written by other encoders, with \uXXXX escapes and other spacing, reads as the
    # decoder reads it (two lone surrogates written as escapes then join, for instance).
    for other in (json.dumps(made.to_dict()), json.dumps(made.to_dict(), indent=1)):
        expected = RecordCapsule.from_dict(json.loads(other))
        assert fields(RecordCapsule.from_json(other)) == fields(expected)


def test_to_json_errors_are_the_encoder_errors(record):
    record.info_type = object()
    with pytest.raises(TypeError) as info:
        record.to_json()
    assert str(info.value) == interpreter_message(lambda: json.dumps(object()))
    loop = []
    loop.append(loop)
    record.info_type = loop
    with pytest.raises(ValueError, match="Circular reference detected"):
        record.to_json()


def test_to_json_follows_a_replaced_json_dumps(record, monkeypatch):
    seen = []

    def dumps(obj, **options):
        seen.append(options)
        return "replaced"

    monkeypatch.setattr(json, "dumps", dumps)
    assert record.to_json() == "replaced"
    assert seen == [{"ensure_ascii": False}]


def test_json_round_trip_with_chinese_text(record):
    again = RecordCapsule.from_json(record.to_json())
    assert fields(again) == fields(record)


@pytest.mark.parametrize(
    "text",
    [
        "{}",
        ' \t\r\n{ "info_type" :"a" , "key_version":2 }\n ',
        '{"info_type": "\\u4e2d\\u6587", "info_owner": "\\ud83d\\ude00\\uD83D\\uDE00"}',
        '{"info_type": "\\ud800", "info_owner": "\\udc00\\ud800x",'
        ' "hardware_hash": "\\ud800\\u0041"}',
        '{"info_type": "\\"\\\\\\/\\b\\f\\n\\r\\t", "info_owner": "\x7f\u4e2d\ud800"}',
        '{"info_type": "first", "info_owner": "o", "info_type": "last"}',
        '{"key_version": -0}',
        '{"key_version": 123456789012345678}',
        '{"key_version": 1234567890123456789012}',
        '{"key_version": 1.0}',
        '{"key_version": 2e0}',
        '{"info_type": "t", "unused": [1, {"x": null}], "other": 1.5}',
    ],
)
def test_from_json_reads_what_the_library_reads(text):
    expected = RecordCapsule.from_dict(json.loads(text))
    assert fields(RecordCapsule.from_json(text)) == fields(expected)


@pytest.mark.parametrize(
    "text",
    [
        "",
        "{",
        '{"info_type": "t",}',
        '{"info_type": "t"} extra',
        '{"info_type": "\x01"}',
        '{"info_type": "\\x"}',
        '{"info_type": "\\u12"}',
        '{"info_type": "\\ud800\\uzzzz"}',
        '{"key_version": 01}',
        '{"key_version": -}',
        "\ufeff{}",
        "{'info_type': 't'}",
    ],
)
def test_from_json_syntax_errors_are_the_decoder_errors(text):
    with pytest.raises(json.JSONDecodeError) as expected:
        json.loads(text)
    with pytest.raises(json.JSONDecodeError) as actual:
        RecordCapsule.from_json(text)
    assert str(actual.value) == str(expected.value)


@pytest.mark.parametrize("text", ["[1]", "null", '"text"', "1", "NaN"])
def test_from_json_of_a_non_object_is_a_type_error(text):
    with pytest.raises(TypeError, match="must be dict"):
        RecordCapsule.from_json(text)


@pytest.mark.parametrize(
    "text", ['{"info_type": 1}', '{"key_version": "1"}', '{"info_owner": null}']
)
def test_from_json_values_follow_the_constructor_rules(text):
    with pytest.raises(TypeError):
        RecordCapsule.from_json(text)


@pytest.mark.parametrize("text", [b"{}", None, Text("{}")])
def test_from_json_wants_text(text):
    with pytest.raises(TypeError, match="argument 'json_str' must be str"):
        RecordCapsule.from_json(text)


def test_from_json_follows_a_replaced_json_loads(monkeypatch):
    monkeypatch.setattr(json, "loads", lambda text: {"info_type": text.upper()})
    assert RecordCapsule.from_json('{"info_type": "x"}').info_type == '{"INFO_TYPE": "X"}'


# -- validation -----------------------------------------------------------------------------------


def test_validate_accepts_complete_records(record):
    assert record.validate() is True
    record.extract_account = ACCOUNT.upper()
    record.hardware_hash = HARDWARE + "\n"  # "$" also matches before one final line feed
    assert record.validate() is True


@pytest.mark.parametrize(
    ("name", "value"),
    [(name, "") for name in TEXT_FIELDS]
    + [
        (name, bad)
        for name in ("extract_account", "extract_password", "hardware_hash")
        for bad in (
            ACCOUNT[:63],
            ACCOUNT + "0",
            ACCOUNT[:63] + "g",
            ACCOUNT + "\n\n",
            "\n" + ACCOUNT,
            ACCOUNT + "\r\n",
            ACCOUNT + " ",
            "０" * 64,  # full-width digits are not [0-9]
        )
    ]
    + [("key_version", 2), ("key_version", 0), ("key_version", "1")],
)
def test_validate_rejects(record, name, value):
    setattr(record, name, value)
    assert record.validate() is False
    assert validate_as_written(record) is False


def validate_as_written(record):
    """The check run in plain Python with the module's pattern, as a reference."""
    texts = [getattr(record, name) for name in TEXT_FIELDS]
    if not all(texts):
        return False
    if not all(rc.HEX_PATTERN.match(text) for text in texts[3:]):
        return False
    return record.key_version == 1


def test_validate_uses_the_module_pattern_at_call_time(record, monkeypatch):
    monkeypatch.setattr(rc, "HEX_PATTERN", re.compile("^0123"))
    assert record.validate() is False  # the password does not start with 0123
    record.extract_password = record.hardware_hash = ACCOUNT + "-anything"
    assert record.validate() is True


def test_validate_hands_foreign_values_to_the_pattern(record):
    record.extract_account = ACCOUNT.encode()
    with pytest.raises(TypeError) as info:
        record.validate()
    assert str(info.value) == interpreter_message(lambda: re.match("0", ACCOUNT.encode()))
    record.extract_account = Text(ACCOUNT)
    assert record.validate() is True


# -- text forms -----------------------------------------------------------------------------------


def test_string_form_shows_type_owner_and_version_only(record):
    text = "RecordCapsule(type=认知规则, owner=agent-7, version=1)"
    assert str(record) == text
    assert repr(record) == text
    for secret in (SAMPLE["info_plaintext"], ACCOUNT, PASSWORD, HARDWARE):
        assert secret not in text
    bare = RecordCapsule("T", "O", "", "", "", "")
    assert str(bare) == repr(bare) == "RecordCapsule(type=T, owner=O, version=1)"


def test_repr_goes_through_str():
    class Shown(RecordCapsule):
        def __str__(self):
            return "shown"

    assert repr(Shown.from_dict(SAMPLE)) == "shown"


# -- subclasses and plain-class behaviour ---------------------------------------------------------


class Tagged(RecordCapsule):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.tag = "made by " + type(self).__name__


def test_class_methods_construct_through_cls(record):
    from_dict = Tagged.from_dict(SAMPLE)
    from_json = Tagged.from_json(record.to_json())
    for made in (from_dict, from_json, from_dict.from_dict({})):
        assert type(made) is Tagged and made.tag == "made by Tagged"
    assert fields(from_json) == fields(record)


def test_overridden_methods_are_used():
    class Custom(RecordCapsule):
        seen = []

        @classmethod
        def from_dict(cls, data):
            cls.seen.append(data)
            return super().from_dict(data)

        def to_dict(self):
            return {"only": self.info_type, 1: None}

    made = Custom.from_json('{"info_type": "t"}')
    assert Custom.seen == [{"info_type": "t"}]
    assert made.to_json() == '{"only": "t", "1": null}'


def test_instances_behave_like_plain_objects(record):
    assert RecordCapsule.__bases__ == (object,)
    assert RecordCapsule.__module__ == "vyr.domain.crypto_layer.record_capsule"
    record.note = "extra"
    assert vars(record)["note"] == "extra"
    assert weakref.ref(record)() is record
    clones = [copy.copy(record), copy.deepcopy(record)]
    clones += [pickle.loads(pickle.dumps(record, protocol)) for protocol in range(6)]
    for clone in clones:
        assert fields(clone) == fields(record) and type(clone) is RecordCapsule
    builder = RecordCapsuleBuilder().with_info_type("t")
    for protocol in range(6):
        assert pickle.loads(pickle.dumps(builder, protocol)).data["info_type"] == "t"
    assert RecordCapsule.__new__ is object.__new__


def test_reference_cycles_are_collected():
    made = RecordCapsule.from_dict({})
    made.itself = made
    builder = RecordCapsuleBuilder()
    builder.data["builder"] = builder
    tagged = Tagged.from_dict({})
    tagged.itself = tagged
    watchers = [weakref.ref(made), weakref.ref(builder), weakref.ref(tagged)]
    del made, builder, tagged
    gc.collect()
    assert [watcher() for watcher in watchers] == [None, None, None]


# -- the builder ----------------------------------------------------------------------------------


def test_builder_starts_with_the_defaults():
    assert list(RecordCapsuleBuilder().data.items()) == [
        ("info_type", ""),
        ("info_owner", ""),
        ("info_plaintext", ""),
        ("extract_account", ""),
        ("extract_password", ""),
        ("hardware_hash", ""),
        ("key_version", 1),
    ]


def test_builder_chains_and_overwrites():
    builder = RecordCapsuleBuilder()
    chained = (
        builder.with_info_type("旧")
        .with_info_type("认知规则")
        .with_info_owner("agent-7")
        .with_info_plaintext(SAMPLE["info_plaintext"])
        .with_extract_account(ACCOUNT)
        .with_extract_password(PASSWORD)
        .with_hardware_hash(HARDWARE)
        .with_key_version(1)
    )
    assert chained is builder
    assert builder.data == SAMPLE
    made = builder.build()
    assert type(made) is RecordCapsule and fields(made) == list(SAMPLE.values())
    assert made.validate() is True


def test_builds_are_independent_and_leave_the_builder_unchanged():
    builder = RecordCapsuleBuilder().with_info_type("t").with_key_version(2)
    first, second = builder.build(), builder.build()
    assert first is not second
    assert fields(first) == fields(second) == ["t", "", "", "", "", "", 2]
    first.info_type = "changed"
    assert second.info_type == "t"
    assert builder.data == {**RecordCapsuleBuilder().data, "info_type": "t", "key_version": 2}
    assert builder.with_info_owner("o").build().info_owner == "o"  # still usable


@pytest.mark.parametrize(
    ("method", "value", "message"),
    [
        ("with_info_type", None, "argument 'info_type' must be str, not None"),
        ("with_hardware_hash", b"h", "argument 'hardware_hash' must be str, not bytes"),
        ("with_info_owner", Text("o"), "argument 'info_owner' must be str, not Text"),
        ("with_key_version", "2", "argument 'key_version' must be int, not str"),
    ],
)
def test_builder_type_rules(method, value, message):
    builder = RecordCapsuleBuilder()
    with pytest.raises(TypeError, match=re.escape(message)):
        getattr(builder, method)(value)
    assert builder.data == RecordCapsuleBuilder().data
    with pytest.raises(TypeError, match="takes 1 positional argument but 2 were given"):
        getattr(builder, method)("a", "b")
    with pytest.raises(TypeError):
        RecordCapsuleBuilder(1)


def test_builder_converts_numbers_and_accepts_keywords():
    builder = RecordCapsuleBuilder().with_key_version(key_version=3.7).with_info_type(info_type="t")
    assert builder.data["key_version"] == 3 and builder.data["info_type"] == "t"


def test_builder_reads_data_and_the_record_class_at_call_time(monkeypatch):
    builder = RecordCapsuleBuilder()
    builder.data = {"info_owner": "o"}
    assert fields(builder.with_info_type("t").build()) == ["t", "o", "", "", "", "", 1]
    monkeypatch.setattr(rc, "RecordCapsule", Tagged)
    assert type(builder.build()) is Tagged


# -- resources and documentation ------------------------------------------------------------------


def test_repeated_use_keeps_memory_stable(record):
    text = record.to_json()

    def work():
        for _ in range(2000):
            made = RecordCapsule.from_json(text)
            made.to_json()
            made.validate()
            str(made)
            RecordCapsule.from_dict({"key_version": 2.5}).get_plaintext_parts()
            RecordCapsuleBuilder().with_key_version(3).with_info_type("t").build().to_dict()
            for bad in (lambda: RecordCapsule.from_json("{"), lambda: RecordCapsule(None)):
                try:
                    bad()
                except (TypeError, ValueError):
                    pass

    work()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        work()
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 64 * 1024


def test_construction_follows_a_replaced_init():
    # Run apart: replacing __init__ on the class itself lasts for the whole process.
    script = textwrap.dedent(
        """
        from vyr.domain.crypto_layer.record_capsule import RecordCapsule, RecordCapsuleBuilder
        original = RecordCapsule.__init__
        seen = []
        def init(self, *args, **kwargs):
            seen.append(kwargs["info_type"])
            original(self, *args, **kwargs)
        RecordCapsule.__init__ = init
        RecordCapsule.from_dict({"info_type": "a"})
        RecordCapsule.from_json('{"info_type": "b"}')
        RecordCapsuleBuilder().with_info_type("c").build()
        print(seen)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=False
    )
    assert result.stdout.strip() == "['a', 'b', 'c']", result.stderr
