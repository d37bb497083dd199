"""The layer in interpreters of its own: every interpreter imports modules of its own, runs them
(with its own GIL from 3.12) at the same time as the others, and gets the main interpreter's
results; an interpreter that ends takes nothing with it that the others still use."""

from __future__ import annotations

import importlib
import json
import subprocess
import sys
import textwrap
import threading

import pytest
from public_calls import CPU, DISK, KEY, SALTS, SEAL, WEIGHT

from vyr.domain.crypto_layer import (
    digest_kernel,
    login_forge,
    memo_seal,
    phrase_mill,
    site_seal,
    slot_cipher,
)

try:
    from concurrent import interpreters
except ImportError:
    interpreters = None
public_interpreters = pytest.mark.skipif(
    interpreters is None, reason="concurrent.interpreters arrived in 3.14"
)

# Run in each interpreter, the main one included, with PATH set to the main interpreter's path:
# the outcome of every deterministic public call of public_calls.py (which imports all thirteen
# modules) as text, a failure by its class's full name and its message. The host's imprint is
# read too, but only its form compared: an isolated interpreter refuses to start the machine's
# tools (the interpreter's own rule), so there the tools' readings fall back.
OUTCOMES = textwrap.dedent(
    """
    import json
    import re
    import sys

    sys.path[:] = PATH
    from public_calls import DETERMINISTIC_CALLS
    from vyr.domain.crypto_layer import host_imprint

    def outcome(call):
        try:
            return repr(call())
        except Exception as error:
            kind = type(error)
            return f"{kind.__module__}.{kind.__qualname__}: {error}"

    def imprint_form():
        return re.fullmatch("[0-9a-f]{64}", host_imprint.get_host_imprint()) is not None

    calls = [*DETERMINISTIC_CALLS, ("host_imprint", imprint_form)]
    OUTCOMES = json.dumps({label: outcome(call) for label, call in calls})
    """
)
# A new interpreter's path is the process's at start-up, without what the test run added.
PATH = tuple(str(entry) for entry in sys.path)


def outcomes_here():
    namespace = {"PATH": PATH}
    exec(OUTCOMES, namespace)
    return json.loads(namespace["OUTCOMES"])


def outcomes_in(interpreter):
    results = interpreters.create_queue()
    interpreter.prepare_main(PATH=PATH, results=results)
    interpreter.exec(OUTCOMES + "results.put(OUTCOMES)\n")
    return json.loads(results.get(timeout=60))


@public_interpreters
def test_two_interpreters_at_once_give_the_main_interpreters_results():
    expected = outcomes_here()
    pair = [interpreters.create(), interpreters.create()]
    got = [None, None]
    failures = []

    def run(index):
        try:
            got[index] = outcomes_in(pair[index])
        except BaseException as error:  # noqa: BLE001 - reported below, in the test's thread
            failures.append(error)

    try:
        threads = [threading.Thread(target=run, args=(index,)) for index in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert failures == []
        # Each again, from this thread: what an interpreter holds of the layer is found as the
        # first run left it, whichever thread runs it.
        got.extend(outcomes_in(interpreter) for interpreter in pair)
    finally:
        for interpreter in pair:
            interpreter.close()
    for outcomes in got:
        assert outcomes == expected


def _calls():
    """(function, arguments) of derivations, digests and ciphers, enough of each to overlap."""
    calls = []
    for number in range(8):
        weight = WEIGHT + number
        calls += [
            (
                login_forge.generate_derived_credentials,
                ("t", f"agent{number}", SEAL, weight, SALTS),
            ),
            (login_forge.generate_query_credentials, ("t", "agent", DISK, weight, SALTS)),
            (site_seal.generate_site_seal, (CPU, f"{DISK}{number}", SALTS)),
            (phrase_mill.generate_vyr_user1_password, (CPU, f"{DISK}{number}", SALTS)),
            (memo_seal.extract_account_password, (SEAL, SALTS)),
            (digest_kernel.sha256_hash, ("文本" * 10_000 + str(number),)),
            (slot_cipher.encrypt_with_slot_cipher, (f"信息 {number}" * 3_000, KEY)),
            (login_forge.aes_encrypt, (f"登录 {number}", KEY)),
        ]
    return calls


@public_interpreters
def test_a_pool_of_interpreters_runs_derivations_and_ciphers_in_parallel():
    from concurrent.futures import InterpreterPoolExecutor

    calls = _calls()
    expected = [function(*arguments) for function, arguments in calls]
    set_path = (f"import sys; sys.path[:] = {list(PATH)!r}", {})
    with InterpreterPoolExecutor(max_workers=3, initializer=exec, initargs=set_path) as pool:
        got = [
            future.result(timeout=120)
            for future in [pool.submit(function, *arguments) for function, arguments in calls]
        ]
        # What the pool encrypted, the pool and the main interpreter decrypt alike.
        ciphertexts = got[6::8]
        decrypted = list(
            pool.map(slot_cipher.decrypt_with_slot_cipher, ciphertexts, [KEY] * len(ciphertexts))
        )
    assert got == expected
    plaintexts = [arguments[0] for _, arguments in calls[6::8]]
    assert decrypted == plaintexts
    assert [slot_cipher.decrypt_with_slot_cipher(text, KEY) for text in ciphertexts] == plaintexts


@public_interpreters
def test_the_main_interpreter_loads_the_layer_after_an_interpreter_that_did_has_ended():
    # In a process of its own, so that another interpreter is the first to load and use the
    # layer: anything it made and kept for the process would be gone when the main interpreter
    # uses it (the development mode's allocator makes freed memory read as garbage).
    script = textwrap.dedent(
        f"""
        import gc
        from concurrent import interpreters

        PATH = {PATH!r}
        first = interpreters.create()
        first.prepare_main(PATH=PATH)
        first.exec({OUTCOMES!r})
        first.close()
        gc.collect()
        namespace = {{"PATH": PATH}}
        exec({OUTCOMES!r}, namespace)
        print(namespace["OUTCOMES"])
        """
    )
    run = subprocess.run(
        [sys.executable, "-X", "dev", "-c", script], capture_output=True, text=True, timeout=300
    )
    assert run.returncode == 0, run.stderr[-3000:]
    assert json.loads(run.stdout) == outcomes_here()


def _private_interpreters():
    """The interpreters' module of 3.11 to 3.13 (still there later)."""
    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            return importlib.import_module(name)
        except ImportError:
            continue
    pytest.skip("this interpreter offers no interpreters module")


def _private_create(private, own_gil):
    if sys.version_info >= (3, 13):
        return private.create("isolated" if own_gil else "legacy")
    if sys.version_info >= (3, 12):
        return private.create(isolated=own_gil)
    if own_gil:
        pytest.skip("3.11's interpreters share one GIL")
    return private.create()


def _private_run(private, interpreter, source):
    """None, or the text of the failure `source` ran into (3.11 and 3.12 raise it)."""
    try:
        failure = private.run_string(interpreter, source)
    except Exception as error:  # noqa: BLE001 - the failure is the answer
        return str(error)
    return None if failure is None else str(failure)


@pytest.mark.parametrize("own_gil", [False, True], ids=["shared GIL", "own GIL"])
def test_an_interpreter_of_the_private_module_imports_and_uses_every_module(tmp_path, own_gil):
    private = _private_interpreters()
    report = tmp_path / "outcomes.json"
    script = f"PATH = {PATH!r}\n{OUTCOMES}\nopen({str(report)!r}, 'w').write(OUTCOMES)\n"
    interpreter = _private_create(private, own_gil)
    try:
        # host_imprint imports plistlib when it loads, as it always has; 3.12's own XML parser
        # refuses to load in an interpreter with its own GIL, so then only the shared one runs.
        refused = own_gil and _private_run(private, interpreter, "import plistlib")
        if refused:
            pytest.skip(f"the interpreter's own plistlib needs its shared GIL: {refused}")
        failure = _private_run(private, interpreter, script)
    finally:
        private.destroy(interpreter)
    assert failure is None
    assert json.loads(report.read_text()) == outcomes_here()
