"""Eight threads calling every pure function at once get exactly what one thread gets.

The mix holds large inputs, so the paths that release the GIL (digests, AES, base64, JSON) run
side by side with each other and with the short calls; failures are part of the mix, since a
failure's message and kind must not bleed between threads either.
"""

import random
import threading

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
