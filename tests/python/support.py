"""Helpers shared by the test modules."""

import json
import operator
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
VECTORS_DIR = ROOT / "tests" / "vectors"

PACKAGE = "vyr.domain.crypto_layer"
# The layer's modules, from the one list the build reads.
MODULES = (ROOT / "python/vyr/domain/crypto_layer/modules.txt").read_text(encoding="utf-8").split()


def load_vectors(name: str):
    """Known-answer data of tests/vectors/<name>, shared with the C++ tests."""
    return json.loads((VECTORS_DIR / name).read_text(encoding="utf-8"))


# The storage record's fields, in their order.
RECORD_FIELDS = [
    "info_type",
    "info_owner",
    "info_plaintext",
    "extract_account",
    "extract_password",
    "hardware_hash",
    "key_version",
]


def outcome(call):
    """The result of a call, or the class and text of its failure."""
    try:
        return call()
    except Exception as error:  # noqa: BLE001 - the failure is the outcome compared
        return type(error), str(error)


def interpreter_message(operation) -> str:
    """The text of the failure the running interpreter raises for `operation`, a callable doing in
    plain Python what a rule does: the expected message of an interpreter-defined failure comes
    from the interpreter the suite runs on, since its wording changes between versions."""
    try:
        operation()
    except Exception as error:  # noqa: BLE001 - any failure: its text is the answer
        return str(error)
    raise AssertionError("the operation did not fail")


def repetition_words(value):
    """The texts the running interpreter gives when `text * value` fails. 3.15 words the failure
    of a count past 64 bits one way in its generic operation and another once the calling code is
    specialized (as a rule's code is after a few calls), so every form it gives is its answer."""

    def repeat(text, count):
        return text * count

    words = set()
    for _ in range(16):
        try:
            repeat("x", value)
        except Exception as error:  # noqa: BLE001 - only the words are collected
            words.add(str(error))
    try:
        operator.mul("x", value)  # the generic operation, which bytecode does not specialize
    except Exception as error:  # noqa: BLE001
        words.add(str(error))
    return sorted(words)


def same_words(outcome, words):
    """The outcome with any of `words` written as the first of them."""
    if outcome[0] != "error" or len(words) < 2:
        return outcome
    text = outcome[2]
    for word in words[1:]:
        text = text.replace(word, words[0])
    return (*outcome[:2], text, *outcome[3:])


def unpacking_message(value, count: int) -> str:
    """The running interpreter's message for unpacking `value` into `count` names."""
    names = ", ".join(f"_{index}" for index in range(count))
    return interpreter_message(lambda: exec(f"{names} = value", {"value": value}))


class _SelfRemoving:
    """Mixin: each use first takes the salt out of its own dict, then answers as `value` would.

    "pop" removes the salt's own key, "clear" empties the whole dict. With the dict holding the
    only reference, the object is freed as soon as its own method returns unless whoever read it
    holds a reference of its own.
    """

    def _arm(self, value, salts, key, how):
        self._value, self._salts, self._key, self._how = value, salts, key, how

    def _strike(self):
        if self._how == "clear":
            self._salts.clear()
        else:
            self._salts.pop(self._key, None)
        return self._value

    def __eq__(self, other):
        return self._strike() == other

    def __ne__(self, other):
        return self._strike() != other

    def __lt__(self, other):
        return self._strike() < other

    def __le__(self, other):
        return self._strike() <= other

    def __gt__(self, other):
        return self._strike() > other

    def __ge__(self, other):
        return self._strike() >= other

    def __add__(self, other):
        return self._strike() + other

    def __radd__(self, other):
        return other + self._strike()

    def __sub__(self, other):
        return self._strike() - other

    def __rsub__(self, other):
        return other - self._strike()

    def __neg__(self):
        return -self._strike()

    __hash__ = object.__hash__


class SelfRemovingInt(_SelfRemoving, int):
    """An int whose comparisons and arithmetic take it out of its dict (see _SelfRemoving)."""

    def __new__(cls, value, salts, key, how):
        salt = super().__new__(cls, value)
        salt._arm(value, salts, key, how)
        return salt


class SelfRemovingIndex(_SelfRemoving):
    """A non-int number (__index__) that takes itself out of its dict on every use."""

    def __init__(self, value, salts, key, how):
        self._arm(value, salts, key, how)

    def __index__(self):
        return self._strike()


def self_removing_salts(salts, key, how, kind):
    """A copy of `salts` whose `key` holds a `kind` salt of that value, held by the copy alone."""
    copy = dict(salts)
    copy[key] = kind(copy[key], copy, key, how)
    return copy
