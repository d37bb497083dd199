"""The longest time the GIL stays held during one call, as another thread sees it.

A watcher thread samples time.perf_counter() in a loop while the main thread makes one call; with
sys.setswitchinterval(1e-5) the interpreter hands the GIL over every 10 us, so the largest gap
between two samples is the longest stretch the call kept the GIL, or the operating system kept
the watcher off a core. On a busy machine the second dominates (see the rows of hashlib, which
hashes with the GIL released), so on Linux each gap is also given less the time the watcher spent
waiting for a core (the run delay in /proc/self/task/<id>/schedstat): what remains is time it
spent blocked, that is waiting for the GIL. Each row prints the median and the smallest of the
per-call maxima over the repeats.

Run with the development tree on the path:
    PYTHONPATH=build/tree python3 bench/python/gil_hold.py
"""

from __future__ import annotations

import hashlib
import os
import statistics
import sys
import threading
import time
from collections.abc import Callable

from vyr.domain.crypto_layer import digest_kernel

SIZE = 4 * 1024 * 1024  # characters


def _run_delay_reader() -> Callable[[], float]:
    """Seconds this thread has waited for a core so far (0 where the kernel does not say)."""
    path = f"/proc/self/task/{threading.get_native_id()}/schedstat"
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return lambda: 0.0
    return lambda: int(os.pread(fd, 128, 0).split()[1]) / 1e9


def longest_gaps(call: Callable[[], object]) -> tuple[float, float]:
    """The largest gap between the watcher's samples during `call`, raw and less run delay."""
    started = threading.Event()
    stop = False
    gaps = [0.0, 0.0]

    def watch() -> None:
        run_delay = _run_delay_reader()
        last, last_delay = time.perf_counter(), run_delay()
        started.set()
        while not stop:
            now, delay = time.perf_counter(), run_delay()
            gaps[0] = max(gaps[0], now - last)
            gaps[1] = max(gaps[1], (now - last) - (delay - last_delay))
            last, last_delay = now, delay

    watcher = threading.Thread(target=watch)
    watcher.start()
    started.wait()
    time.sleep(0.002)
    gaps[:] = [0.0, 0.0]
    call()
    stop = True
    watcher.join()
    return gaps[0], gaps[1]


def main() -> int:
    sys.setswitchinterval(1e-5)
    repeats = 9
    rows = {
        "idle (time.sleep 10 ms)": lambda: time.sleep(0.01),
        "hashlib.sha256 12 MiB (no GIL)": lambda b=b"x" * 3 * SIZE: hashlib.sha256(b),
        "sha256_hash ascii 4 MiB chars": lambda t="a" * SIZE: digest_kernel.sha256_hash(t),
        "sha256_hash cjk 4 MiB chars": lambda t="中" * SIZE: digest_kernel.sha256_hash(t),
        "sha256_hash astral 4 MiB chars": lambda t="😀" * SIZE: digest_kernel.sha256_hash(t),
    }
    header = f"{'row':32} {'largest gap: median':>20} {'least':>9}"
    print(f"{header} {'less run delay: median':>23} {'least':>9}")
    for label, call in rows.items():
        call()
        raw, blocked = zip(*(longest_gaps(call) for _ in range(repeats)), strict=True)
        print(
            f"{label:32} {statistics.median(raw) * 1e3:17.3f} ms {min(raw) * 1e3:6.3f} ms"
            f" {statistics.median(blocked) * 1e3:20.3f} ms {min(blocked) * 1e3:6.3f} ms"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
