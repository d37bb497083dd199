"""The longest time the GIL stays held during one call, as another thread sees it.

A watcher thread samples time.perf_counter() in a loop while the main thread makes one call; with
sys.setswitchinterval(1e-5) the interpreter hands the GIL over every 10 us, so the largest gap
between two samples is the longest stretch the call kept the GIL (or the operating system kept
the watcher off a core: the idle row shows that floor, and hashlib's digest of as many bytes as
the CJK text's UTF-8, which runs without the GIL, shows it with one core busy hashing). Each row
prints the median and the smallest of the per-call maxima over the repeats.

Run with the development tree on the path:
    PYTHONPATH=build/tree python3 bench/python/gil_hold.py
"""

from __future__ import annotations

import hashlib
import statistics
import sys
import threading
import time
from collections.abc import Callable

from vyr.domain.crypto_layer import digest_kernel

SIZE = 4 * 1024 * 1024  # characters


def longest_gap(call: Callable[[], object]) -> float:
    started = threading.Event()
    stop = False
    gap = 0.0

    def watch() -> None:
        nonlocal gap
        last = time.perf_counter()
        started.set()
        while not stop:
            now = time.perf_counter()
            gap = max(gap, now - last)
            last = now

    watcher = threading.Thread(target=watch)
    watcher.start()
    started.wait()
    time.sleep(0.002)
    gap = 0.0
    call()
    stop = True
    watcher.join()
    return gap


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
    print(f"{'row':34} {'median max gap':>15} {'least max gap':>14}")
    for label, call in rows.items():
        call()
        gaps = [longest_gap(call) for _ in range(repeats)]
        print(f"{label:34} {statistics.median(gaps) * 1e3:12.3f} ms {min(gaps) * 1e3:11.3f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
