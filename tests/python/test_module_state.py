"""Each module keeps what it holds in its own state: a fresh import is a module of its own that
consults its own namespace, an unused module is collected with everything it holds, and a call keeps
its module alive however its callbacks swap and collect it (test_subinterpreters.py has the
modules in other interpreters)."""

from __future__ import annotations

import gc
import hashlib
import importlib
import pathlib
import re
import subprocess
import sys
import types
import weakref
from collections.abc import Callable
from typing import Any, NamedTuple

import pytest
import swap_and_collect
from public_calls import MODULES, PACKAGE

from vyr.models.cognition_model import CognitionRule

SALTS = {f"salt{number}": number % 9 + 1 for number in range(1, 11)}


@pytest.fixture
def fresh():
    """Imports a module anew (as after `del sys.modules[name]`), restoring the original after."""
    saved = {}

    def load(short_name):
        name = f"{PACKAGE}.{short_name}"
        saved.setdefault(name, sys.modules.pop(name, None))
        sys.modules.pop(name, None)
        return importlib.import_module(name)

    yield load
    package = sys.modules[PACKAGE]
    for name, module in saved.items():
        short_name = name.rpartition(".")[2]
        if module is None:
            sys.modules.pop(name, None)
            vars(package).pop(short_name, None)
        else:
            sys.modules[name] = module
            setattr(package, short_name, module)


@pytest.mark.parametrize("short_name", MODULES)
def test_a_fresh_import_is_a_module_of_its_own(fresh, short_name):
    original = importlib.import_module(f"{PACKAGE}.{short_name}")
    again = fresh(short_name)
    assert again is not original
    for attribute, value in vars(original).items():
        if isinstance(value, type) and value.__module__ == original.__name__:
            # Classes and exceptions are made for each module object.
            assert getattr(again, attribute) is not value
            assert getattr(again, attribute).__module__ == again.__name__


def _fake_digest(text):
    return "f" * 64


# 64 distinct characters: every cut of a digest shows in the result.
MARKED_DIGEST = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-"
QUERY_SALTS = {"salt1": 3, "salt2": 4, "salt3": 9, "salt4": 2, "salt5": 6}
RECORD_TEXTS = ["认知", "agent-7", "内容", "a" * 64, "b" * 64, "c" * 64]


def _locker_credentials(module):
    locker = module.ThoughtLocker({"salt1": 1})
    locker.hash_crypto = types.SimpleNamespace(hash=lambda text: MARKED_DIGEST)
    weight_params = {"dimensions": 1234567893, "salts": {"salt4": 5, "salt5": 6}}
    return locker._derive_credentials(CognitionRule(), "", weight_params)


class Replaced(NamedTuple):
    """A name replaced in a fresh module, and a call that reads it there."""

    module: str
    name: str
    value: Any
    run: Callable
    expected: Any = None  # the call's result once replaced; None: it only has to change
    given: dict = {}  # names set in both modules first, so the call stays off the machine


REPLACED_IN_FRESH = [
    Replaced(
        "digest_kernel",
        "sha256_hash",
        _fake_digest,
        lambda m: m.verify_sha256_hash("abc", "f" * 64),
        True,
    ),
    Replaced(
        "site_seal",
        "sha256_hash",
        _fake_digest,
        lambda m: m.generate_site_seal("CPU", "DISK", dict(SALTS))[0],
        "f" * 64,
    ),
    Replaced(
        "phrase_mill",
        "sha256_hash",
        _fake_digest,
        lambda m: m.generate_vyr_user1_password("CPU", "DISK", dict(SALTS)),
    ),
    Replaced(
        "login_forge",
        "sha256_hash",
        _fake_digest,
        lambda m: m.generate_derived_credentials("t", "a", "s" * 64, 123456789, dict(SALTS)),
    ),
    Replaced(
        "login_forge",
        "sha256_hash",
        lambda text: "abc",
        lambda m: m.generate_query_credentials(
            "phone", "agent", "disk", 1735689012345678, QUERY_SALTS
        ),
        ("abc", "abc"),
    ),
    Replaced(
        "host_imprint",
        "get_hardware_info",
        lambda: ("A", "B", "C"),
        lambda m: m.get_host_imprint(),
        hashlib.sha256(b"A_B_C").hexdigest(),
        given={"get_hardware_info": lambda: ("CPU", "DISK", "BOARD")},
    ),
    Replaced(
        "record_capsule",
        "HEX_PATTERN",
        re.compile("^never$"),
        lambda m: m.RecordCapsule(*RECORD_TEXTS).validate(),
        False,
    ),
    # The builder makes its own module's record class, looked up when it builds.
    Replaced(
        "record_capsule",
        "RecordCapsule",
        types.SimpleNamespace(from_dict=lambda data: "stand-in"),
        lambda m: type(m.RecordCapsuleBuilder().with_info_type("t").build()) is m.RecordCapsule,
        False,
    ),
    Replaced(
        "thought_lock", "safe_int", lambda text: 1, _locker_credentials, ("01234-", "0123456-")
    ),
]


@pytest.mark.parametrize(
    "row", REPLACED_IN_FRESH, ids=[f"{row.module}.{row.name}" for row in REPLACED_IN_FRESH]
)
def test_a_fresh_import_consults_its_own_namespace(fresh, monkeypatch, row):
    original = importlib.import_module(f"{PACKAGE}.{row.module}")
    for name, value in row.given.items():
        monkeypatch.setattr(original, name, value)
    before = row.run(original)
    again = fresh(row.module)
    for name, value in row.given.items():
        setattr(again, name, value)
    assert row.run(again) == before
    setattr(again, row.name, row.value)
    replaced = row.run(again)
    assert replaced != before
    if row.expected is not None:
        assert replaced == row.expected
    # The first module is untouched by the replacement in the second.
    assert row.run(original) == before


@pytest.mark.parametrize("short_name", MODULES)
def test_an_unused_module_is_collected(fresh, short_name):
    module = fresh(short_name)
    reference = weakref.ref(module)
    sys.modules.pop(module.__name__)
    # The import also bound it in the package.
    delattr(sys.modules[PACKAGE], short_name)
    del module
    gc.collect()
    assert reference() is None


SWAP_AND_COLLECT = pathlib.Path(swap_and_collect.__file__)


# Every late-binding function (by module) and every class method (by class); swap_and_collect.py
# says what each case does. Three runs side by side, each in a fresh interpreter, since a fault
# is a crash.
@pytest.mark.parametrize("group", [*swap_and_collect.FUNCTIONS, *swap_and_collect.CLASSES])
def test_a_call_keeps_its_module_while_callbacks_swap_and_collect_it(group):
    runs = [
        subprocess.Popen(
            [sys.executable, str(SWAP_AND_COLLECT), group],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        for _ in range(3)
    ]
    for run, process in enumerate(runs):
        stdout, stderr = process.communicate(timeout=300)
        assert process.returncode == 0, (run, stdout[-3000:], stderr[-3000:])
