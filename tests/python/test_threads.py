"""Eight threads calling every pure function at once get exactly what one thread gets; a fork
while another thread is inside a call leaves a child that works; a program whose daemon threads
are inside calls when it ends exits cleanly.

The mix holds large inputs, so the paths that release the GIL (digests, AES, base64, JSON) run
side by side with each other and with the short calls; failures are part of the mix, since a
failure's message and kind must not bleed between threads either.
"""

import os
import random
import subprocess
import sys
import textwrap
import threading

import pytest
from public_calls import DETERMINISTIC_CALLS
from support import outcome

THREADS = 8
ROUNDS = 2  # every call twice per thread, in a different order on each thread


def test_eight_threads_match_one_thread():
    expected = {label: outcome(call) for label, call in DETERMINISTIC_CALLS}
    # The single-thread outcomes are themselves stable (nothing here may depend on state).
    assert expected == {label: outcome(call) for label, call in DETERMINISTIC_CALLS}

    start = threading.Barrier(THREADS)
    mismatches = []
    done = []

    def work(seed):
        tasks = DETERMINISTIC_CALLS * ROUNDS
        random.Random(seed).shuffle(tasks)
        start.wait()
        for label, call in tasks:
            got = outcome(call)
            if got != expected[label]:
                mismatches.append((label, got, expected[label]))
        done.append(len(tasks))

    threads = [threading.Thread(target=work, args=(seed,)) for seed in range(THREADS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert mismatches == []
    assert done == [len(DETERMINISTIC_CALLS) * ROUNDS] * THREADS


# The process's first AES call (large enough to release the GIL) runs on a thread while the main
# thread forks. Both run on one processor, the calling thread at the lowest priority: once the main
# thread has the GIL back (the call has let it go) and has slept a moment (the call has gone on a
# little), the call stands still while the main thread forks ten times. Each child encrypts and
# decrypts on its own thread's cipher contexts; one that has not ended by the deadline is stuck.
FORK_DURING_FIRST_CALL = textwrap.dedent(
    """
    import os, threading, time, warnings
    warnings.simplefilter("ignore", DeprecationWarning)  # forking a process with threads
    from vyr.domain.crypto_layer import slot_cipher

    KEY = "ab" * 32
    TEXT = "y" * (64 * 1024)
    PROCESSORS = os.sched_getaffinity(0) if hasattr(os, "sched_setaffinity") else None
    if PROCESSORS:
        os.sched_setaffinity(0, {min(PROCESSORS)})
    calling = []

    def first_call():
        if hasattr(threading, "get_native_id"):
            os.setpriority(os.PRIO_PROCESS, threading.get_native_id(), 19)
        calling.append(True)
        slot_cipher.encrypt_with_aes_key_4(TEXT, KEY)

    thread = threading.Thread(target=first_call)
    thread.start()
    while not calling:
        pass
    time.sleep(0.0001)
    children = []
    while len(children) < 10:
        pid = os.fork()
        if pid == 0:
            if PROCESSORS:
                os.sched_setaffinity(0, PROCESSORS)
            ciphertext, key = slot_cipher.encrypt_with_aes_key_4(TEXT, KEY)
            os._exit(0 if slot_cipher.decrypt_with_aes_key_4(ciphertext, key) == TEXT else 3)
        children.append(pid)
    thread.join()
    deadline = time.monotonic() + 30
    statuses = []
    for pid in children:
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                statuses.append(os.waitstatus_to_exitcode(status))
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                statuses.append("stuck")
                break
            time.sleep(0.002)
    print(sum(status != 0 for status in statuses), statuses)
    """
)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="this system does not fork")
@pytest.mark.skipif(
    os.environ.get("VYR_SANITIZED") == "1",
    reason="AddressSanitizer's allocator is not fork-safe: a child can inherit its lock held by "
    "the thread inside the call",
)
def test_a_fork_during_the_first_aes_call_leaves_a_child_that_works():
    for run in range(10):
        result = subprocess.run(
            [sys.executable, "-c", FORK_DURING_FIRST_CALL],
            capture_output=True, text=True, timeout=120,
        )  # fmt: skip
        assert result.returncode == 0, (run, result.stderr)
        failed, statuses = result.stdout.split(" ", 1)
        assert failed == "0", (run, statuses)


# Daemon threads inside calls of the layer when the program ends: hashing and encrypting large
# texts (the GIL released) and running Python code called back from the layer. The interpreter
# ends them as they ask for the GIL back.
DAEMONS_AT_EXIT = textwrap.dedent(
    """
    import threading, time
    from vyr.domain.crypto_layer import digest_kernel, record_capsule, slot_cipher

    KEY = "ab" * 32
    TEXT = "x" * (64 * 1024)

    class Record(record_capsule.RecordCapsule):
        def to_dict(self):
            return {"total": sum(range(1000))}

    record = Record("a", "b", "c", "d", "e", "f")

    def hashing():
        while True:
            digest_kernel.sha256_hash(TEXT)

    def encrypting():
        while True:
            slot_cipher.encrypt_with_aes_key_4(TEXT, KEY)

    def calling_back():
        while True:
            record.to_json()

    for loop in (hashing, encrypting, calling_back) * 2:
        threading.Thread(target=loop, daemon=True).start()
    time.sleep(0.2)
    print("end")
    """
)


def test_daemon_threads_inside_calls_let_the_program_exit_cleanly():
    for run in range(5):
        result = subprocess.run(
            [sys.executable, "-c", DAEMONS_AT_EXIT], capture_output=True, text=True, timeout=120
        )
        assert (result.returncode, result.stdout, result.stderr) == (0, "end\n", ""), run
