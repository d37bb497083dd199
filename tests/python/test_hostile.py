"""Callers' objects are hostile: salts and weights whose comparisons, conversions, arithmetic,
truth, hash or text run Python code that mutates the very dict they came from, raise, re-enter
the module or return the wrong type.

Every function that reads salts or a weight parameter runs against each kind of hostile value in
each salt position. Whatever happens, the process survives and only the documented outcomes come
out: a result, the module's own error, the interpreter's TypeError/ValueError/OverflowError/
IndexError for a value the rule cannot use, or the hostile value's own failure.
"""

from __future__ import annotations

import pytest

from vyr.domain.crypto_layer import (
    grain_pick,
    login_forge,
    memo_seal,
    phrase_mill,
    site_seal,
    tally_mint,
)

SALT_KEYS = [f"salt{number}" for number in range(1, 11)]
DIGEST = "a3" * 32
CPU = "BFEBFBFF000906EA"
DISK = "S3Z9NB0K123456"


class HostileError(Exception):
    """What a raising hostile value raises."""


def good_salts() -> dict:
    return dict.fromkeys(SALT_KEYS, 3)


# ---------------------------------------------------------------------------------------------
# Hostile values. Each kind is a factory (salts, key, reenter) -> value placed at salts[key];
# `reenter` calls the function under test again with a clean dict.

_COMPARISONS = ("__lt__", "__le__", "__gt__", "__ge__", "__eq__", "__ne__")


def _int_subclass(name, action, methods):
    def make(method):
        base = getattr(int, method)

        def hook(self, *args):
            action(self)
            return base(self, *args)

        return hook

    namespace = {method: make(method) for method in methods}
    namespace["__hash__"] = int.__hash__
    return type(name, (int,), namespace)


def _bound(cls, salts, key, reenter, value=3):
    obj = cls(value)
    obj.salts, obj.key, obj.reenter = salts, key, reenter
    return obj


def pops_key_on_compare(salts, key, reenter):
    cls = _int_subclass("PopsKey", lambda self: self.salts.pop(self.key, None), _COMPARISONS)
    return _bound(cls, salts, key, reenter)


def clears_dict_on_compare(salts, key, reenter):
    cls = _int_subclass("Clears", lambda self: self.salts.clear(), _COMPARISONS)
    return _bound(cls, salts, key, reenter)


def raises_on_compare(salts, key, reenter):
    def action(self):
        raise HostileError("comparison refused")

    return _bound(_int_subclass("Raises", action, _COMPARISONS), salts, key, reenter)


def reenters_on_compare(salts, key, reenter):
    return _bound(
        _int_subclass("Reenters", lambda self: self.reenter(), _COMPARISONS), salts, key, reenter
    )


def mutates_on_arithmetic(salts, key, reenter):
    def action(self):
        self.salts.clear()
        self.salts.update({k: object() for k in SALT_KEYS})

    methods = (
        "__mul__",
        "__rmul__",
        "__add__",
        "__radd__",
        "__sub__",
        "__rsub__",
        "__neg__",
        "__bool__",
        "__str__",
        "__repr__",
        "__format__",
    )
    return _bound(_int_subclass("Arithmetic", action, methods), salts, key, reenter)


class _IndexLike:
    """Not an int: usable as one only through __index__ (and its own comparisons)."""

    def __init__(self, salts, key, reenter, on_index):
        self.salts, self.key, self.reenter, self.on_index = salts, key, reenter, on_index

    def __index__(self):
        return self.on_index(self)

    def __int__(self):
        return self.on_index(self)

    def _compare(self, other, op):
        self.salts.pop(self.key, None)
        return op(self.__index__(), other)

    def __lt__(self, other):
        return self._compare(other, int.__lt__)

    def __le__(self, other):
        return self._compare(other, int.__le__)

    def __gt__(self, other):
        return self._compare(other, int.__gt__)

    def __ge__(self, other):
        return self._compare(other, int.__ge__)

    def __eq__(self, other):
        return self._compare(other, int.__eq__)

    def __mul__(self, other):
        self.salts.clear()
        return other * self.__index__()

    __rmul__ = __mul__

    def __sub__(self, other):
        self.salts.clear()
        return self.__index__() - other

    def __add__(self, other):
        self.salts.clear()
        return self.__index__() + other

    __radd__ = __add__

    def __neg__(self):
        self.salts.clear()
        return -self.__index__()

    __hash__ = object.__hash__


def index_clears_dict(salts, key, reenter):
    def on_index(self):
        self.salts.clear()
        return 3

    return _IndexLike(salts, key, reenter, on_index)


def index_returns_text(salts, key, reenter):
    return _IndexLike(salts, key, reenter, lambda self: "3")


def index_reenters(salts, key, reenter):
    def on_index(self):
        self.reenter()
        return 3

    return _IndexLike(salts, key, reenter, on_index)


def index_raises(salts, key, reenter):
    def on_index(self):
        raise HostileError("no index")

    return _IndexLike(salts, key, reenter, on_index)


KINDS = [
    pops_key_on_compare,
    clears_dict_on_compare,
    raises_on_compare,
    reenters_on_compare,
    mutates_on_arithmetic,
    index_clears_dict,
    index_returns_text,
    index_reenters,
    index_raises,
]


class CollidingKey(str):
    """A key that hashes as a salt key does, and mutates the dict when compared with one."""

    def __hash__(self):
        return hash(str(self)[1:])

    def __eq__(self, other):
        self.salts.clear()
        return False


# ---------------------------------------------------------------------------------------------
# The functions that read salts or a weight, each as (salts, weight) -> call.

SALT_READERS = {
    "grain_pick.validate_salts": (grain_pick, lambda s, w: grain_pick.validate_salts(s)),
    "grain_pick.get_salt": (grain_pick, lambda s, w: grain_pick.get_salt(s, 4)),
    "phrase_mill.generate_vyr_user1_password": (
        phrase_mill,
        lambda s, w: phrase_mill.generate_vyr_user1_password(CPU, DISK, s),
    ),
    "phrase_mill.generate_vyr_user1_password_with_fallback": (
        phrase_mill,
        lambda s, w: phrase_mill.generate_vyr_user1_password_with_fallback("CPU_FAIL", DISK, s),
    ),
    "phrase_mill.verify_vyr_user1_password": (
        phrase_mill,
        lambda s, w: phrase_mill.verify_vyr_user1_password("x" * 20, CPU, DISK, s),
    ),
    "site_seal.generate_site_seal": (
        site_seal,
        lambda s, w: site_seal.generate_site_seal(CPU, DISK, s),
    ),
    "site_seal.generate_site_seal_with_fallback": (
        site_seal,
        lambda s, w: site_seal.generate_site_seal_with_fallback(CPU, "DISK_FAIL", s),
    ),
    "site_seal.verify_site_seal": (
        site_seal,
        lambda s, w: site_seal.verify_site_seal(DIGEST, CPU, DISK, s),
    ),
    "site_seal.extract_credentials_from_cipher": (
        site_seal,
        lambda s, w: site_seal.extract_credentials_from_cipher(DIGEST, s),
    ),
    "memo_seal.generate_memo_seal": (
        memo_seal,
        lambda s, w: memo_seal.generate_memo_seal(
            "note", "agent", "d1", None, "d3", {"k": "v"}, DIGEST, w, s
        ),
    ),
    "memo_seal.extract_account_password": (
        memo_seal,
        lambda s, w: memo_seal.extract_account_password(DIGEST, s),
    ),
    "login_forge.generate_derived_credentials": (
        login_forge,
        lambda s, w: login_forge.generate_derived_credentials("note", "agent", DIGEST, w, s),
    ),
    "login_forge.generate_query_credentials": (
        login_forge,
        lambda s, w: login_forge.generate_query_credentials("note", "agent", DISK, w, s),
    ),
    "login_forge.verify_derived_credentials": (
        login_forge,
        lambda s, w: login_forge.verify_derived_credentials("a", "b", "note", "agent", DISK, w, s),
    ),
    "login_forge.generate_migration_credentials": (
        login_forge,
        lambda s, w: login_forge.generate_migration_credentials("migrate-key", s),
    ),
}

WEIGHT_READERS = {
    "tally_mint.parse_weight_parameter": (
        tally_mint,
        lambda s, w: tally_mint.parse_weight_parameter(w),
    ),
    "tally_mint.validate_weight_parameter": (
        tally_mint,
        lambda s, w: tally_mint.validate_weight_parameter(w),
    ),
    "tally_mint.get_weight_digit": (tally_mint, lambda s, w: tally_mint.get_weight_digit(w, 2)),
    "tally_mint.get_weight_digit_from_end": (
        tally_mint,
        lambda s, w: tally_mint.get_weight_digit_from_end(w, 2),
    ),
    "grain_pick.extract_grain_picks": (
        grain_pick,
        lambda s, w: grain_pick.extract_grain_picks("personal-key-1", w),
    ),
    "grain_pick.extract_single_salt": (
        grain_pick,
        lambda s, w: grain_pick.extract_single_salt("personal-key-1", w, 3),
    ),
    **{
        name: reader
        for name, reader in SALT_READERS.items()
        if "weight" in name or "login" in name or "memo_seal.generate" in name
    },
}

WEIGHT = 123456789012


def module_errors(module):
    return tuple(
        value
        for value in vars(module).values()
        if isinstance(value, type)
        and issubclass(value, Exception)
        and value.__module__ == module.__name__
    )


ALLOWED = (HostileError, TypeError, ValueError, OverflowError, IndexError, KeyError)


def failure_chain(error):
    """The error and every error it was raised from or while handling."""
    seen = []
    while error is not None and error not in seen:
        seen.append(error)
        error = error.__cause__ or error.__context__
    return seen


def check_outcome(module, call):
    """The call returns or raises a documented error. A re-entered call's failure, or one the
    interpreter reported as a SystemError, can reach here as the cause or context of the error
    the outer call raised, so the whole chain is read."""
    try:
        call()
    except BaseException as error:  # noqa: BLE001 - every outcome is judged below
        chain = failure_chain(error)
        assert not any(isinstance(link, (SystemError, AssertionError)) for link in chain), chain
        assert isinstance(error, (*ALLOWED, *module_errors(module))), chain


@pytest.mark.parametrize("kind", KINDS, ids=lambda kind: kind.__name__)
@pytest.mark.parametrize("reader", SALT_READERS.values(), ids=SALT_READERS.keys())
def test_hostile_salts(reader, kind):
    module, run = reader
    for key in SALT_KEYS:
        salts = good_salts()

        def reenter():
            check_outcome(module, lambda: run(good_salts(), WEIGHT))

        salts[key] = kind(salts, key, reenter)
        check_outcome(module, lambda salts=salts: run(salts, WEIGHT))


@pytest.mark.parametrize("reader", SALT_READERS.values(), ids=SALT_READERS.keys())
def test_keys_with_colliding_hashes_mutate_the_dict(reader):
    module, run = reader
    for key in SALT_KEYS:
        salts = good_salts()
        colliding = CollidingKey("x" + key)
        colliding.salts = salts
        salts[colliding] = 1
        check_outcome(module, lambda salts=salts: run(salts, WEIGHT))


@pytest.mark.parametrize("kind", KINDS, ids=lambda kind: kind.__name__)
@pytest.mark.parametrize("reader", WEIGHT_READERS.values(), ids=WEIGHT_READERS.keys())
def test_hostile_weights(reader, kind):
    module, run = reader
    salts = good_salts()

    def reenter():
        check_outcome(module, lambda: run(good_salts(), WEIGHT))

    weight = kind(salts, "salt1", reenter)
    check_outcome(module, lambda: run(salts, weight))
