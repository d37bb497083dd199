import collections
import gc
import re
import subprocess
import sys
import textwrap
import uuid
import weakref
from decimal import Decimal
from fractions import Fraction

import pytest
from renderings import cognition_credentials
from support import interpreter_message, outcome, unpacking_message

from vyr.core.crypto.hash_crypto import HashCrypto
from vyr.core.weight.user_weight import UserWeight
from vyr.domain.crypto_layer import thought_lock as tl
from vyr.models.cognition_model import CognitionRule

DISK = "DISK_ID_PLACEHOLDER"
HOST_IMPRINT = "CPU_SERIAL_PLACEHOLDER|DISK_ID_PLACEHOLDER|BOARD_SERIAL_PLACEHOLDER"
EMPTY_SALTS_MESSAGE = "动态盐不能为空，请通过 root_key + weight_param 计算后传入"
# salt1 ... salt10 = 3, 4, 2, 5, 6, 7, 8, 9, 1, 2
SALTS = {f"salt{i}": v for i, v in enumerate([3, 4, 2, 5, 6, 7, 8, 9, 1, 2], 1)}
# 64 distinct characters: every cut is visible in the result.
MARKED_DIGEST = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-"
SHA256 = object()  # the stand-in's own digest


class Weights:
    """A user's weights that counts how often they are fetched."""

    def __init__(self, params):
        self.params = params
        self.calls = 0

    def get_weight(self):
        self.calls += 1
        return self.params


class RecordingHash(HashCrypto):
    """The stand-in hash service, remembering what it was given."""

    def __init__(self, fixed=SHA256):
        self.texts = []
        self.fixed = fixed

    def hash(self, text):
        self.texts.append(text)
        return super().hash(text) if self.fixed is SHA256 else self.fixed


def make_locker(weight_params, salts=None, digest=SHA256):
    locker = tl.ThoughtLocker(dict(SALTS) if salts is None else salts)
    locker.user_weight = Weights(weight_params)
    locker.hash_crypto = RecordingHash(digest)
    return locker


def full_rule(**changes):
    fields = dict(
        rule_id="r-1",
        rule_type="fact",
        info_type="note",
        info_owner="alice",
        content="内容 stays plain",
        diff1="d1",
        diff2="d2",
        diff3="d3",
    )
    fields.update(changes)
    return CognitionRule(**fields)


# -- the hashed layout -----------------------------------------------------------------------

EXT_CYCLE = [2, 5, 6, 7, 8, 9, 1, 2, 4, 3]  # salt3..salt10, salt2, salt1 of SALTS
ALL_EXT = {i: f"e{i:02d}" for i in range(1, 31)}

# (weight params, constructor salts, rule, text handed to the hash, account, password).
# Account and password: hashlib.sha256(text.encode()).hexdigest() = d, then
# d[w4 - 1:w4 + 4] + d[-salt1:] and d[w5 - 1:w5 + 6] + d[-salt2:], computed once.
LAYOUT_CASES = {
    "default weight": (
        {"version": "1.0"},
        None,
        full_rule(),
        "fact" + DISK * 4 + "alice" + "d1" * 2 + "d2" * 5 + "d3" * 6,
        "8d2ea014",
        "9e9d131f014",
    ),
    "ninth digit 0": (
        {"dimensions": 1765432109876543},
        None,
        full_rule(),
        DISK * 4 + "alice" + "d1" * 2 + "d2" * 5 + "d3" * 6,
        "a61d1f80",
        "9a61d1f2f80",
    ),
    "ninth digit 9": (
        {"dimensions": 1234567893},
        None,
        full_rule(),
        "fact" * 9 + DISK * 4 + "alice" + "d1" * 2 + "d2" * 5 + "d3" * 6,
        "f32c7e4b",
        "32c784e6e4b",
    ),
    "weight shorter than salt4 and salt5": (
        {"dimensions": 123},
        None,
        full_rule(),
        "fact" + DISK * 4 + "alice" + "d1" * 2 + "d2" * 5 + "d3" * 6,
        "8d2ea014",
        "8d2ea19f014",
    ),
    "missing salts count as 1": (
        {},
        {"salt1": 3},
        full_rule(),
        "fact" + DISK + "alice" + "d1" + "d2" + "d3",
        "58dca20c",
        "58dcae4c",
    ),
    "empty rule still hashes the disk id": (
        {},
        None,
        CognitionRule(),
        DISK * 4,
        "89ff3fb2",
        "1cb091eefb2",
    ),
    "thirty extension fields": (
        {},
        None,
        CognitionRule(ext_fields=ALL_EXT),
        DISK * 4 + "".join(ALL_EXT[i] * EXT_CYCLE[(i - 1) % 10] for i in range(1, 31)),
        "9703d979",
        "c53ab74a979",
    ),
    "text beyond ASCII": (
        {},
        None,
        CognitionRule(rule_type="规则", info_owner="所有者", diff1="差异"),
        "规则" + DISK * 4 + "所有者" + "差异" * 2,
        "df14c383",
        "45107da0383",
    ),
}


@pytest.mark.parametrize(
    ("weights", "salts", "rule", "hashed", "account", "password"),
    LAYOUT_CASES.values(),
    ids=LAYOUT_CASES.keys(),
)
def test_hashed_layout_known_answers(weights, salts, rule, hashed, account, password):
    locker = make_locker(weights, salts)
    record = locker.encrypt(rule)
    assert locker.hash_crypto.texts[1] == hashed  # [0] is the fingerprint
    assert (record.extract_account, record.extract_password) == (account, password)
    assert locker._derive_credentials(rule, HOST_IMPRINT, locker._weight_params) == (
        account,
        password,
    )


def test_without_salts_in_the_weights_every_salt_is_1():
    locker = make_locker({})
    credentials = locker._derive_credentials(full_rule(), HOST_IMPRINT, {})
    # hashlib digest of "fact" + DISK + "alice" + "d1" + "d2" + "d3", cut with all salts 1
    assert credentials == ("58dcac", "58dcae4c")


def test_extension_fields_take_the_salt_cycle():
    salts = {f"salt{i}": i for i in range(1, 10)} | {"salt10": 10}
    locker = make_locker({}, salts)
    rule = CognitionRule(ext_fields={1: "a", 10: "b", 11: "c", 19: "d", 20: "e", 30: "f"})
    locker._derive_credentials(rule, HOST_IMPRINT, {"salts": salts})
    assert locker.hash_crypto.texts == [
        DISK * 2 + "a" * 3 + "b" * 1 + "c" * 3 + "d" * 2 + "e" + "f"
    ]


def test_rule_fields_are_read_in_order():
    reads = []

    class Rule(CognitionRule):
        def __getattribute__(self, name):
            if not name.startswith("__"):
                reads.append(name)
            return super().__getattribute__(name)

        def get_ext_field(self, index):
            reads.append(index)
            return None

    make_locker({})._derive_credentials(Rule(), HOST_IMPRINT, {})
    fields = ["rule_type", "info_owner", "diff1", "diff2", "diff3"]
    assert [r for r in reads if r != "get_ext_field"] == fields + list(range(1, 31))


# -- the cuts ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("dimensions", "salts", "account", "password"),
    [
        # digits read at salt4 / salt5: "5" and "6" of 1234567893
        (1234567893, {"salt1": 3, "salt2": 4, "salt4": 5, "salt5": 6}, "45678Z+-", "56789abYZ+-"),
        # a "0" at position salt4 or salt5 starts the cut at 0
        (
            1034567890,
            {"salt1": 1, "salt2": 9, "salt4": 2, "salt5": 10},
            "01234-",
            "0123456TUVWXYZ+-",
        ),
        # "the last 0 characters" are the whole digest; -2 counts from the front
        (
            1234567893,
            {"salt1": 0, "salt2": -2, "salt4": 1, "salt5": 1},
            "01234" + MARKED_DIGEST,
            "0123456" + MARKED_DIGEST[2:],
        ),
        # bools are integers; a salt far beyond the digest keeps all of it, far below none
        (
            1234567893,
            {"salt1": True, "salt2": 10**30, "salt4": 1, "salt5": 1},
            "01234-",
            "0123456" + MARKED_DIGEST,
        ),
        (
            1234567893,
            {"salt1": -(10**30), "salt2": 70, "salt4": 1, "salt5": 1},
            "01234",
            "0123456" + MARKED_DIGEST,
        ),
        # positions counted from the end: weight[-1] and weight[-3]
        (1234567893, {"salt1": 1, "salt2": 1, "salt4": 0, "salt5": -2}, "23456-", "789abcd-"),
    ],
)
def test_account_and_password_cuts(dimensions, salts, account, password):
    rule = CognitionRule()
    locker = make_locker({}, digest=MARKED_DIGEST)
    result = locker._derive_credentials(rule, "|", {"dimensions": dimensions, "salts": salts})
    assert result == (account, password)


def test_cuts_count_characters_not_bytes():
    digest = "中文" * 32
    locker = make_locker({}, digest=digest)
    salts = {"salt1": 2, "salt2": 3, "salt4": 2, "salt5": 3}
    account, password = locker._derive_credentials(
        CognitionRule(), "", {"dimensions": 1234567893, "salts": salts}
    )
    assert (account, password) == ("文中文中文" + "中文", "中文中文中文中" + "文中文")


@pytest.mark.parametrize("digest", ["a" * 63, "", None, [], "中" * 63])
def test_a_short_digest_fails(digest):
    locker = make_locker({}, digest=digest)
    with pytest.raises(ValueError, match="^哈希计算失败$"):
        locker._derive_credentials(full_rule(), HOST_IMPRINT, {})
    for call in (lambda: locker.encrypt(full_rule()), lambda: locker.verify(None, full_rule())):
        with pytest.raises(ValueError, match="^哈希计算失败$"):
            call()


def test_a_long_digest_is_cut_as_given():
    locker = make_locker({}, digest=MARKED_DIGEST + "xyz")
    assert locker._derive_credentials(CognitionRule(), "", {}) == ("12345z", "1234567z")


# -- salts and digits as the interpreter treats them ------------------------------------------


class Index:
    """A salt that is an integer only through __index__."""

    def __index__(self):
        return 2


class Reach(int):
    """An int whose own comparison answers `len(weight) >= salt` (reflected: salt <= len)."""

    def __le__(self, other):
        return self > 5


@pytest.mark.parametrize(
    ("salts", "rule", "dimensions"),
    [
        ({"salt3": 2.5}, full_rule(), 1234567893),  # float used as a count
        ({"salt3": 2.5}, full_rule(diff1=""), 1234567893),  # float never used
        ({"salt4": 2.5}, full_rule(diff2=""), 1234567893),  # compared, then used as a position
        ({"salt4": 20.5}, full_rule(diff2=""), 1234567893),  # compared only
        ({"salt1": 2.0}, CognitionRule(), 1234567893),  # float as a slice bound
        ({"salt1": None}, CognitionRule(), 1234567893),
        ({"salt4": "3"}, CognitionRule(), 1234567893),
        ({"salt3": None}, full_rule(), 1234567893),
        ({"salt2": 10**30}, CognitionRule(), 1234567893),  # too large to repeat
        ({"salt4": -(10**30)}, CognitionRule(), 1234567893),  # too large to index
        ({"salt4": 11}, CognitionRule(), 1234567893),  # beyond the weight text: digit 1
        ({"salt3": 0, "salt4": -1}, full_rule(), 1234567893),  # repeat nothing
        ({}, full_rule(rule_type=["x"]), 1234567893),  # not text: fails at the join
        ({}, full_rule(info_owner=7), 1234567893),
        ({}, full_rule(), "12a45678"),  # 8 characters: the ninth is never read
        ({}, full_rule(), "123456789a"),
        ({"salt4": 3}, full_rule(), "12x4567891"),  # a non-digit at position salt4
        ({}, full_rule(), "１２３４５６７８９"),  # full-width digits go to safe_int
        ({}, full_rule(), 1.5e20),
        # numbers that are not int: compared, then subtracted and used as a position, or negated
        ({"salt4": Decimal(20), "salt5": Fraction(41, 2)}, CognitionRule(), 1234567893),
        ({"salt4": Decimal(3)}, CognitionRule(), 1234567893),
        ({"salt5": Fraction(6, 2)}, CognitionRule(), 1234567893),
        ({"salt4": Index()}, CognitionRule(), 1234567893),  # no >= with an int
        ({"salt5": Index()}, CognitionRule(), 1234567893),
        ({"salt1": Index()}, CognitionRule(), 1234567893),  # no unary minus
        ({"salt2": Index()}, CognitionRule(), 1234567893),
        ({"salt4": Reach(3), "salt5": Reach(30)}, CognitionRule(), 1234567893),
        ({"salt1": Fraction(5, 2)}, CognitionRule(), 1234567893),
        ({"salt1": Decimal(3)}, CognitionRule(), 1234567893),
        # plain ints the text cannot serve: positions before the start, or beyond an index
        ({"salt4": -20}, CognitionRule(), 1234567893),
        ({"salt5": -(2**63)}, CognitionRule(), 1234567893),
        ({"salt4": -9, "salt5": -10}, CognitionRule(), 1234567893),  # weight[-10], weight[-11]
        ({"salt1": -(2**63), "salt2": 2**63 - 1}, CognitionRule(), 1234567893),
        ({"salt3": 2**62}, full_rule(), 1234567893),  # a repetition too long to hold
        ({"salt2": Index()}, full_rule(info_owner=["x"], diff1=7), 1234567893),
    ],
)
def test_odd_values_behave_as_the_interpreter(salts, rule, dimensions):
    weight_params = {"dimensions": dimensions, "salts": salts}
    locker = make_locker({})
    expected = outcome(
        lambda: cognition_credentials(
            rule, HOST_IMPRINT, weight_params, HashCrypto().hash, tl.safe_int
        )
    )
    assert outcome(lambda: locker._derive_credentials(rule, HOST_IMPRINT, weight_params)) == (
        expected
    )


def test_salts_may_be_any_mapping_with_get():
    class Salts:
        def __init__(self):
            self.keys = []

        def get(self, key, default):
            self.keys.append((key, default))
            return 2

    salts = Salts()
    locker = make_locker({}, digest=MARKED_DIGEST)
    assert locker._derive_credentials(CognitionRule(), "", {"salts": salts}) == (
        "01234+-",
        "0123456+-",
    )
    assert salts.keys == [(f"salt{i}", 1) for i in range(1, 11)]


def test_safe_int_is_called_through_the_module(monkeypatch):
    seen = []

    def digits(text):
        seen.append(text)
        return 0 if text == "9" else 2

    monkeypatch.setattr(tl, "safe_int", digits)
    locker = make_locker({}, digest=MARKED_DIGEST)
    params = {"dimensions": 1234567893, "salts": {"salt1": 1, "salt2": 1, "salt4": 3, "salt5": 5}}
    assert locker._derive_credentials(full_rule(), HOST_IMPRINT, params) == ("12345-", "1234567-")
    assert seen == ["9", "3", "5"]
    assert locker.hash_crypto.texts[0].startswith(DISK)  # rule_type * 0


def test_safe_int_failures_propagate(monkeypatch):
    def broken(text):
        raise KeyError(text)

    monkeypatch.setattr(tl, "safe_int", broken)
    with pytest.raises(KeyError):
        make_locker({}).encrypt(full_rule())


# -- the constructor ---------------------------------------------------------------------------


@pytest.mark.parametrize("call", [lambda: tl.ThoughtLocker(), lambda: tl.ThoughtLocker({})])
def test_constructor_needs_salts(call):
    with pytest.raises(ValueError) as info:
        call()
    assert str(info.value) == EMPTY_SALTS_MESSAGE


@pytest.mark.parametrize(
    "salts", [[("salt1", 3)], collections.OrderedDict(salt1=3), "salt1", 3, {"salt1": 3}.items()]
)
def test_constructor_takes_exactly_a_dict(salts):
    with pytest.raises(TypeError, match="argument 'salts' must be dict or None"):
        tl.ThoughtLocker(salts)


def test_constructor_sets_the_attributes():
    salts = {"salt1": 3}
    locker = tl.ThoughtLocker(salts=salts)
    assert isinstance(locker.hash_crypto, HashCrypto)
    assert isinstance(locker.user_weight, UserWeight)
    assert locker._host_imprint is None and locker._weight_params is None
    assert locker._salts is salts
    assert list(vars(locker)) == [
        "hash_crypto",
        "user_weight",
        "_host_imprint",
        "_weight_params",
        "_salts",
    ]


def test_constructor_uses_the_collaborators_of_the_module(monkeypatch):
    monkeypatch.setattr(tl, "HashCrypto", lambda: "hash service")
    monkeypatch.setattr(tl, "UserWeight", lambda: "weights")
    locker = tl.ThoughtLocker({"salt1": 1})
    assert (locker.hash_crypto, locker.user_weight) == ("hash service", "weights")


# -- weight parameters -------------------------------------------------------------------------


def test_weights_are_fetched_once_and_take_the_salts():
    params = {"dimensions": 1234567893}
    locker = make_locker(params)
    record = locker.encrypt(full_rule())
    assert locker.verify(record, full_rule()) is True
    assert locker._get_weight_params() is params
    assert locker.user_weight.calls == 1
    assert params["salts"] is locker._salts  # written into the very dictionary


def test_salts_of_the_weights_win():
    own = {"salt1": 1}
    params = {"salts": own}
    locker = make_locker(params)
    assert locker._get_weight_params()["salts"] is own
    # digest of the default-salt layout, cut with salt1 = salt2 = 1
    assert locker._derive_credentials(full_rule(), HOST_IMPRINT, params) == ("58dcac", "58dcae4c")


def test_constructor_salts_are_held_by_reference():
    salts = {"salt1": 1}
    locker = make_locker({}, salts, digest=MARKED_DIGEST)
    salts["salt1"] = 2
    assert locker.encrypt(CognitionRule()).extract_account == "12345+-"


def test_a_cached_none_refetches():
    locker = make_locker({})
    locker._get_weight_params()
    locker._weight_params = None
    locker._get_weight_params()
    assert locker.user_weight.calls == 2


@pytest.mark.parametrize(
    ("weights", "message"),
    [
        (None, interpreter_message(lambda: "salts" in None)),
        ([], interpreter_message(lambda: [].__setitem__("salts", {}))),  # storing "salts"
        (("salts",), "Expected dict, got tuple"),
        (collections.OrderedDict(), "Expected dict, got collections.OrderedDict"),
    ],
    ids=["None", "list", "tuple", "OrderedDict"],  # the messages vary with the interpreter
)
def test_weights_must_be_a_dict(weights, message):
    locker = make_locker(weights)
    with pytest.raises(TypeError, match=re.escape(message)):
        locker.encrypt(full_rule())


# -- encrypt -----------------------------------------------------------------------------------


class FakeClock:
    def __init__(self):
        self.readings = iter([1700000000.25, 1800000000.5])

    def time(self):
        return next(self.readings)


def test_encrypt_builds_the_storage_record(monkeypatch):
    captured = []
    monkeypatch.setattr(tl, "RecordCapsule", lambda **kwargs: captured.append(kwargs) or kwargs)
    monkeypatch.setattr(tl, "time", FakeClock())
    rule = full_rule(ext_fields={3: "x"})
    locker = make_locker({"dimensions": 1765432109876543, "version": "2.1"})
    locker.encrypt(rule, "agent-7")
    (kwargs,) = captured
    assert list(kwargs) == [
        "unit_id",
        "version",
        "extract_account",
        "extract_password",
        "hardware_hash",
        "info_type",
        "info_owner",
        "content",
        "created_at",
        "updated_at",
        "agent_uuid",
        "metadata",
        "diff1",
        "diff2",
        "diff3",
        "ext_fields",
    ]
    unit_id = kwargs.pop("unit_id")
    assert str(uuid.UUID(unit_id)) == unit_id and uuid.UUID(unit_id).version == 4
    # hashlib.sha256(HOST_IMPRINT.encode()).hexdigest()
    fingerprint_hash = "d3bb283a1ffc38ada7967d1924573621e3723b27b0a3f86b84fa8b7c5ff38503"
    assert kwargs == {
        "version": "1.0",
        "extract_account": kwargs["extract_account"],
        "extract_password": kwargs["extract_password"],
        "hardware_hash": fingerprint_hash,
        "info_type": "note",
        "info_owner": "alice",
        "content": "内容 stays plain",
        "created_at": 1700000000.25,
        "updated_at": 1700000000.25,
        "agent_uuid": "agent-7",
        "metadata": {"cognition_rule_id": "r-1", "weight_version": "2.1"},
        "diff1": "d1",
        "diff2": "d2",
        "diff3": "d3",
        "ext_fields": {3: "x"},
    }
    assert kwargs["ext_fields"] is rule.ext_fields
    assert list(kwargs["metadata"]) == ["cognition_rule_id", "weight_version"]


def test_encrypt_defaults():
    record = make_locker({}).encrypt(full_rule())
    assert record.agent_uuid == ""
    assert record.metadata == {"cognition_rule_id": "r-1", "weight_version": "1.0"}
    assert isinstance(record.created_at, float) and record.created_at == record.updated_at


def test_two_records_share_credentials_not_identity():
    locker = make_locker({})
    first, second = locker.encrypt(full_rule()), locker.encrypt(full_rule())
    for name in ("extract_account", "extract_password", "hardware_hash"):
        assert getattr(first, name) == getattr(second, name)
    assert first.unit_id != second.unit_id


def test_encrypt_goes_through_the_instance():
    calls = []

    class Locker(tl.ThoughtLocker):
        def _collect_host_imprint(self):
            calls.append("collect")
            return "cpu|MY-DISK|board"

        def _get_weight_params(self):
            calls.append("weights")
            return {"salts": {"salt2": 2}, "version": "v"}

        def _calculate_hardware_hash(self, host_imprint):
            calls.append(("hardware", host_imprint))
            return "hw"

    locker = Locker({"salt1": 1})
    locker.hash_crypto = RecordingHash()
    record = locker.encrypt(CognitionRule(info_owner="o"))
    assert calls == ["collect", "weights", ("hardware", "cpu|MY-DISK|board")]
    assert locker.hash_crypto.texts == ["MY-DISK" * 2 + "o"]
    assert record.hardware_hash == "hw" and record.metadata["weight_version"] == "v"

    locker._derive_credentials = lambda rule, host, weights: ["acc", "pw"]
    record = locker.encrypt(CognitionRule())
    assert (record.extract_account, record.extract_password) == ("acc", "pw")


@pytest.mark.parametrize(
    ("credentials", "error", "message"),
    [
        (("a", "b", "c"), ValueError, unpacking_message(("a", "b", "c"), 2)),
        (("a",), ValueError, unpacking_message(("a",), 2)),
        (5, TypeError, unpacking_message(5, 2)),
    ],
    ids=["three", "one", "int"],  # the messages vary with the interpreter's version
)
def test_derived_credentials_must_be_a_pair(credentials, error, message):
    locker = make_locker({})
    locker._derive_credentials = lambda *args: credentials
    with pytest.raises(error, match=re.escape(message)):
        locker.encrypt(full_rule())


def test_collaborator_failures_propagate():
    locker = make_locker({})
    rule = full_rule()
    rule.get_ext_field = lambda index: 1 / 0
    with pytest.raises(ZeroDivisionError):
        locker.encrypt(rule)


# -- verify ------------------------------------------------------------------------------------


@pytest.fixture
def stored():
    locker = make_locker({"dimensions": 1234567893})
    return locker, locker.encrypt(full_rule(ext_fields={5: "e5"}))


def test_verify_accepts_the_record_it_made(stored):
    locker, record = stored
    assert locker.verify(record, full_rule(ext_fields={5: "e5"})) is True
    assert locker.verify(storage_unit=record, cognition_rule=full_rule(ext_fields={5: "e5"}))


@pytest.mark.parametrize("field", ["extract_account", "extract_password", "hardware_hash"])
@pytest.mark.parametrize("change", [str.upper, lambda value: value[:-1], lambda value: value + "0"])
def test_verify_rejects_a_changed_value(stored, field, change):
    locker, record = stored
    setattr(record, field, change(getattr(record, field)))
    assert locker.verify(record, full_rule(ext_fields={5: "e5"})) is False


def test_verify_rejects_a_changed_rule(stored):
    locker, record = stored
    assert locker.verify(record, full_rule(ext_fields={5: "e6"})) is False
    assert locker.verify(record, full_rule(ext_fields={5: "e5"}, content="ignored")) is True


def test_verify_stops_at_the_first_mismatch(stored):
    locker, record = stored

    class Unit:
        extract_account = "wrong"

        @property
        def extract_password(self):
            raise AssertionError("read after a mismatch")

    assert locker.verify(Unit(), full_rule(ext_fields={5: "e5"})) is False


def test_verify_goes_through_the_instance():
    calls = []

    class Locker(tl.ThoughtLocker):
        def _collect_host_imprint(self):
            calls.append("collect")
            return "fingerprint"

        def _get_weight_params(self):
            calls.append("weights")
            return "weights"

        def _derive_credentials(self, rule, host_imprint, weight_params):
            calls.append(("derive", rule, host_imprint, weight_params))
            return iter(["acc", "pw"])

        def _calculate_hardware_hash(self, host_imprint):
            calls.append(("hardware", host_imprint))
            return "hw"

    unit = type("Unit", (), {"extract_account": "acc", "extract_password": "pw"})()
    unit.hardware_hash = "hw"
    assert Locker({"salt1": 1}).verify(unit, "rule") is True
    assert calls == [
        "collect",
        "weights",
        ("derive", "rule", "fingerprint", "weights"),
        ("hardware", "fingerprint"),
    ]


# -- the class ---------------------------------------------------------------------------------


def test_the_class_is_a_plain_extensible_class():
    locker = tl.ThoughtLocker({"salt1": 1})
    locker.extra = 1
    ref = weakref.ref(locker)
    locker.cycle = locker
    del locker
    gc.collect()
    assert ref() is None
    assert tl.ThoughtLocker.__module__ == "vyr.domain.crypto_layer.thought_lock"
    assert tl.ThoughtLocker({"salt1": 1})._collect_host_imprint() == HOST_IMPRINT


def test_module_imports_its_collaborators():
    from vyr.models.storage_model import RecordCapsule

    assert tl.CognitionRule is CognitionRule and tl.RecordCapsule is RecordCapsule
    assert tl.HashCrypto is HashCrypto and tl.UserWeight is UserWeight


@pytest.mark.parametrize(
    ("prepare", "message"),
    [
        (
            "sys.modules['vyr.models.storage_model'] = None",
            "import of vyr.models.storage_model halted",
        ),
        (
            "import vyr.core.crypto.hash_crypto as m; del m.HashCrypto",
            "cannot import name 'HashCrypto' from 'vyr.core.crypto.hash_crypto'",
        ),
        (
            "import vyr.domain.crypto_layer.utils as m; del m.safe_int",
            "cannot import name 'safe_int' from 'vyr.domain.crypto_layer.utils'",
        ),
    ],
)
def test_a_missing_collaborator_fails_the_load(prepare, message):
    code = textwrap.dedent(
        f"""
        import sys
        {prepare}
        try:
            import vyr.domain.crypto_layer.thought_lock
        except ImportError as error:
            print(error)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, check=True, timeout=60
    )
    assert message in result.stdout


# -- "×n" is the interpreter's multiplication -------------------------------------------------


class Shout(str):
    """A text with its own multiplication."""

    def __mul__(self, count):
        return self.upper() * count


class Marked(int):
    """A salt that multiplies text its own way."""

    def __rmul__(self, other):
        return f"<{other}>"


PRODUCT_CASES = {
    "int field by a text salt repeats the text": ({"salt3": "3"}, full_rule(diff1=5)),
    "int extension field by a text salt": ({"salt3": "ab"}, CognitionRule(ext_fields={1: 2})),
    "int field by an int salt is no text": ({"salt3": 2}, full_rule(diff1=5)),
    "int rule type by its count": ({}, full_rule(rule_type=3)),
    "list field": ({"salt4": 2}, full_rule(diff2=["x"])),
    "text by text": ({"salt3": "3"}, full_rule()),
    "disk id by text": ({"salt2": "2"}, CognitionRule()),
    "text by None": ({"salt5": None}, full_rule()),
    "text subclass with its own *": ({"salt3": 2}, full_rule(diff1=Shout("ab"))),
    "salt with its own reflected *": ({"salt3": Marked(2)}, full_rule()),
    "salt with __index__ only": ({"salt3": Index()}, full_rule()),
    "bool salt": ({"salt3": True, "salt1": False}, full_rule()),
}


@pytest.mark.parametrize(("salts", "rule"), PRODUCT_CASES.values(), ids=PRODUCT_CASES.keys())
def test_products_are_the_interpreters(salts, rule):
    weight_params = {"dimensions": 1234567893, "salts": salts}
    locker = make_locker({})
    expected = outcome(
        lambda: cognition_credentials(
            rule, HOST_IMPRINT, weight_params, HashCrypto().hash, tl.safe_int
        )
    )
    assert outcome(lambda: locker._derive_credentials(rule, HOST_IMPRINT, weight_params)) == (
        expected
    )


def test_an_int_field_by_a_text_salt_hashes_the_repeated_text():
    locker = make_locker({})
    locker._derive_credentials(full_rule(diff1=5), HOST_IMPRINT, {"salts": {"salt3": "3"}})
    assert "alice" + "33333" + "d2" in locker.hash_crypto.texts[0]


# -- hostile salts and rule fields: the documented outcomes, never a crash ---------------------


class Hostile(Exception):
    """Raised by the hostile objects themselves; it must reach the caller as it is."""


def _hostile_weights():
    salts = dict(SALTS)
    return salts, {"dimensions": 1234567893, "salts": salts}


def _salt_case(make_salt, rule=None):
    """A derivation whose salt3 is make_salt(salts, weight_params, locker)."""

    def case():
        salts, weight_params = _hostile_weights()
        locker = make_locker({})
        salts["salt3"] = make_salt(salts, weight_params, locker)
        target = rule or full_rule()
        return lambda: locker._derive_credentials(target, HOST_IMPRINT, weight_params)

    return case


def _field_case(make_field):
    """A derivation whose rule's diff1 is make_field(salts, weight_params, locker)."""

    def case():
        salts, weight_params = _hostile_weights()
        locker = make_locker({})
        rule = full_rule(diff1=make_field(salts, weight_params, locker))
        return lambda: locker._derive_credentials(rule, HOST_IMPRINT, weight_params)

    return case


def _behaving(**methods):
    """An object of a new class with the given special methods."""
    return type("HostileValue", (), methods)()


def _int_behaving(value, **methods):
    return type("HostileInt", (int,), methods)(value)


def _clear_all(*dicts):
    for d in dicts:
        d.clear()


def _reenter(locker, weight_params):
    """Calls the derivation again from inside itself, once."""
    if getattr(locker, "_reentered", False):
        return
    locker._reentered = True
    locker._derive_credentials(full_rule(), HOST_IMPRINT, weight_params)


class _Key(str):
    """A salts key equal to "salt3", whose comparison changes the dict it is in."""

    def __new__(cls, text, on_eq):
        made = super().__new__(cls, text)
        made.on_eq = on_eq
        return made

    def __hash__(self):
        return str.__hash__(self)

    def __eq__(self, other):
        self.on_eq()
        return str.__eq__(self, other)


def _weight_case(make_dimensions):
    """A derivation whose weight value is make_dimensions(salts, weight_params)."""

    def case():
        salts, weight_params = _hostile_weights()
        weight_params["dimensions"] = make_dimensions(salts, weight_params)
        locker = make_locker({})
        return lambda: locker._derive_credentials(full_rule(), HOST_IMPRINT, weight_params)

    return case


def _key_case(on_eq_of):
    def case():
        salts, weight_params = _hostile_weights()
        del salts["salt3"]
        salts[_Key("salt3", on_eq_of(salts, weight_params))] = 4
        locker = make_locker({})
        return lambda: locker._derive_credentials(full_rule(), HOST_IMPRINT, weight_params)

    return case


def _encrypt_case(make_salts):
    """encrypt with constructor salts made by make_salts(locker) and weights without salts."""

    def case():
        locker = make_locker({"dimensions": 1234567893})
        locker._salts = make_salts(locker)
        return lambda: locker.encrypt(full_rule())

    return case


def _verify_case(stored_value):
    def case():
        locker = make_locker({"dimensions": 1234567893})
        record = locker.encrypt(full_rule())
        record.extract_account = stored_value(record)
        return lambda: locker.verify(record, full_rule())

    return case


def _raise(*_):
    raise Hostile


HOSTILE_CASES = {
    # salts: __index__
    "index clears the dicts": _salt_case(
        lambda s, w, _: _behaving(__index__=lambda self: _clear_all(s, w) or 3)
    ),
    "index raises": _salt_case(lambda *_: _behaving(__index__=_raise)),
    "index returns text": _salt_case(lambda *_: _behaving(__index__=lambda self: "3")),
    "index re-enters": _salt_case(
        lambda s, w, locker: _behaving(__index__=lambda self: _reenter(locker, w) or 2)
    ),
    "index is huge": _salt_case(lambda *_: _behaving(__index__=lambda self: 10**40)),
    # salts: comparisons and multiplication of an int subclass
    "comparisons clear the dicts": _salt_case(
        lambda s, w, _: _int_behaving(
            3,
            __lt__=lambda self, o: _clear_all(s, w) or True,
            __le__=lambda self, o: _clear_all(s, w) or True,
            __ge__=lambda self, o: _clear_all(s, w) or True,
            __gt__=lambda self, o: _clear_all(s, w) or True,
        )
    ),
    "comparisons raise": _salt_case(
        lambda *_: _int_behaving(3, __lt__=_raise, __le__=_raise, __ge__=_raise, __gt__=_raise)
    ),
    "reflected * clears the dicts": _salt_case(
        lambda s, w, _: _int_behaving(2, __rmul__=lambda self, o: _clear_all(s, w) or "x")
    ),
    "reflected * raises": _salt_case(lambda *_: _int_behaving(2, __rmul__=_raise)),
    "reflected * returns no text": _salt_case(
        lambda *_: _int_behaving(2, __rmul__=lambda self, o: [o])
    ),
    "reflected * re-enters": _salt_case(
        lambda s, w, locker: _int_behaving(2, __rmul__=lambda self, o: _reenter(locker, w) or o * 2)
    ),
    # salts: keys with their own hash and equality
    "key equality clears the salts": _key_case(lambda s, w: lambda: s.clear()),
    "key equality drops the salts": _key_case(lambda s, w: lambda: w.clear()),
    "key equality raises": _key_case(lambda s, w: _raise),
    # rule fields: truth and multiplication
    "field * clears the dicts": _field_case(
        lambda s, w, _: _behaving(
            __bool__=lambda self: True, __mul__=lambda self, n: _clear_all(s, w) or "m"
        )
    ),
    "field * raises": _field_case(lambda *_: _behaving(__mul__=_raise)),
    "field * returns no text": _field_case(lambda *_: _behaving(__mul__=lambda self, n: 7)),
    "field * re-enters": _field_case(
        lambda s, w, locker: _behaving(__mul__=lambda self, n: _reenter(locker, w) or "r")
    ),
    "field truth raises": _field_case(lambda *_: _behaving(__bool__=_raise)),
    "field truth clears the dicts": _field_case(
        lambda s, w, _: _behaving(__bool__=lambda self: _clear_all(s, w) or False)
    ),
    # the weight value's text
    "weight str clears the dicts": _weight_case(
        lambda s, w: _behaving(__str__=lambda self: _clear_all(s, w) or "1234567893")
    ),
    "weight str returns no text": _weight_case(lambda s, w: _behaving(__str__=lambda self: 12)),
    # the constructor's salts, written into the weights by encrypt
    "constructor salt index clears them": _encrypt_case(
        lambda locker: {"salt3": _behaving(__index__=lambda self: locker._salts.clear() or 2)}
    ),
    "constructor salts with a raising get": _encrypt_case(
        lambda locker: _behaving(get=_raise, __contains__=lambda self, k: False)
    ),
    # verify's comparisons
    "stored value equality raises": _verify_case(lambda record: _behaving(__eq__=_raise)),
    "stored value equality changes the record": _verify_case(
        lambda record: _behaving(
            __eq__=lambda self, o: record.__dict__.clear() or True, __hash__=None
        )
    ),
    "stored value equality returns a raising truth": _verify_case(
        lambda record: _behaving(__eq__=lambda self, o: _behaving(__bool__=_raise))
    ),
}

DOCUMENTED = (Hostile, TypeError, ValueError, OverflowError, IndexError, AttributeError)


@pytest.mark.parametrize("case", HOSTILE_CASES.values(), ids=HOSTILE_CASES.keys())
def test_hostile_values_give_documented_outcomes(case):
    call = case()
    try:
        result = call()
    except DOCUMENTED:
        return
    if isinstance(result, tuple):
        assert len(result) == 2 and all(type(part) is str for part in result)
    else:
        assert result in (True, False) or hasattr(result, "extract_account")
