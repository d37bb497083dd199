"""Each module keeps what it holds in its own state: a fresh import is a module of its own that
consults its own namespace, an unused module is collected with everything it holds, a call keeps
its module alive however its callbacks swap and collect it, and a second interpreter is refused
with a clear ImportError instead of seeing this one's objects."""

from __future__ import annotations

import gc
import importlib
import pathlib
import subprocess
import sys
import textwrap
import weakref

import pytest
import swap_and_collect

PACKAGE = "vyr.domain.crypto_layer"
MODULES = [
    "digest_kernel",
    "master_split",
    "tally_mint",
    "grain_pick",
    "host_imprint",
    "phrase_mill",
    "site_seal",
    "login_forge",
    "memo_seal",
    "slot_cipher",
    "master_vault",
    "record_capsule",
    "thought_lock",
]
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


# (module, call, the call's result once the fresh module's sha256_hash is replaced)
REPLACED_DIGEST = [
    ("digest_kernel", lambda m: m.verify_sha256_hash("abc", "f" * 64), True),
    ("site_seal", lambda m: m.generate_site_seal("CPU", "DISK", dict(SALTS))[0], "f" * 64),
    (
        "phrase_mill",
        lambda m: m.generate_vyr_user1_password("CPU", "DISK", dict(SALTS)),
        None,
    ),
    (
        "login_forge",
        lambda m: m.generate_derived_credentials("t", "a", "s" * 64, 123456789, dict(SALTS)),
        None,
    ),
]


@pytest.mark.parametrize(("short_name", "run", "expected"), REPLACED_DIGEST)
def test_a_fresh_import_consults_its_own_namespace(fresh, short_name, run, expected):
    original = importlib.import_module(f"{PACKAGE}.{short_name}")
    before = run(original)
    again = fresh(short_name)
    assert run(again) == before
    again.sha256_hash = _fake_digest
    replaced = run(again)
    assert replaced != before
    if expected is not None:
        assert replaced == expected
    # The first module is untouched by the replacement in the second.
    assert run(original) == before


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


def _subinterpreters():
    for name in ("_xxsubinterpreters", "_interpreters"):
        try:
            return importlib.import_module(name)
        except ImportError:
            continue
    pytest.skip("this interpreter offers no sub-interpreters module")


@pytest.mark.parametrize("short_name", MODULES)
def test_a_second_interpreter_is_refused_clearly(tmp_path, short_name):
    interpreters = _subinterpreters()
    report = tmp_path / "report.txt"
    script = textwrap.dedent(
        f"""
        import sys
        sys.path[:] = {sys.path!r}
        try:
            import {PACKAGE}.{short_name}
            outcome = "imported"
        except ImportError as error:
            outcome = "ImportError: " + str(error)
        except BaseException as error:
            outcome = type(error).__name__ + ": " + str(error)
        with open({str(report)!r}, "w", encoding="utf-8") as file:
            file.write(outcome)
        """
    )
    interpreter = interpreters.create()
    try:
        interpreters.run_string(interpreter, script)
    finally:
        interpreters.destroy(interpreter)
    outcome = report.read_text(encoding="utf-8")
    # A module that imports another of the layer is refused with that one's name; from 3.12 the
    # interpreter words the refusal itself.
    assert outcome.startswith("ImportError: ")
    assert f"{PACKAGE}." in outcome
    assert outcome.endswith(
        (
            " can only be loaded in the main interpreter",
            " does not support loading in subinterpreters",
        )
    )
