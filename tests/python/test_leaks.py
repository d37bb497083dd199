"""Every public function, on its success and failure paths, called in a loop: memory stays flat.

Two measures after a warm-up: the interpreter's allocated blocks (any Python object kept alive
per call, such as a reference never released, shows as one block a call) and the bytes the C
allocator has handed out and not had back (glibc's mallinfo2: memory the core, OpenSSL or the
binding keeps per call). The resident size would hide a leak for as long as it fills memory
freed earlier in the process. The short run belongs to the test command; the long one is

    VYR_LEAK_CALLS=1000000 PYTHONPATH=build/tree python3 -m pytest -q tests/python/test_leaks.py

(a million calls a path, a twentieth of that for the paths on large inputs; about half an hour),
where a leak of one byte a call passes the limit. Under the sanitizers the allocator is
AddressSanitizer's, whose figures mean something else, so the module is skipped there.
"""

import ctypes
import gc
import logging
import os
import sys

import pytest
from public_calls import DETERMINISTIC_CALLS, RANDOM_CALLS
from support import outcome


class MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd",
            "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost",
        )
    ]  # fmt: skip


LIBC = ctypes.CDLL(None)
HAS_MALLINFO2 = hasattr(LIBC, "mallinfo2")
if HAS_MALLINFO2:
    LIBC.mallinfo2.restype = MallInfo2

pytestmark = [
    pytest.mark.skipif(
        os.environ.get("VYR_SANITIZED") == "1", reason="the allocator is AddressSanitizer's"
    ),
    pytest.mark.skipif(not HAS_MALLINFO2, reason="needs glibc's mallinfo2"),
]

CALLS = int(os.environ.get("VYR_LEAK_CALLS", "2000"))
HEAP_LIMIT = 1024 * 1024
BLOCK_LIMIT = 200


@pytest.fixture(autouse=True)
def records_dropped(monkeypatch):
    """Log records are made as usual but handed to no handler: the test runner's capture would
    hold every one of them (recent runners attach their handlers to non-propagating loggers too,
    so detaching the layer's loggers is not enough)."""
    monkeypatch.setattr(logging.Logger, "callHandlers", lambda self, record: None)


def heap_bytes():
    """Bytes handed out by malloc and not freed, the mapped large blocks included."""
    info = LIBC.mallinfo2()
    return info.uordblks + info.hblkhd


def calls_for(label):
    # A large input leaked once a call shows within a few calls.
    return max(CALLS // 20, 50) if "large" in label else CALLS


def growth(call, count):
    """Blocks and heap bytes kept over `count` calls, after a warm-up."""
    for _ in range(max(count // 10, 20)):
        outcome(call)
    gc.collect()
    blocks_before = sys.getallocatedblocks()
    heap_before = heap_bytes()
    for _ in range(count):
        outcome(call)
    gc.collect()
    return sys.getallocatedblocks() - blocks_before, heap_bytes() - heap_before


@pytest.mark.parametrize(
    ("label", "call"),
    DETERMINISTIC_CALLS + RANDOM_CALLS,
    ids=[label for label, _ in DETERMINISTIC_CALLS + RANDOM_CALLS],
)
def test_memory_stays_flat(label, call):
    count = calls_for(label)
    # A leak keeps memory in every round; a one-off growth of the interpreter's own (a cache or a
    # table filled by an earlier test, which the newer interpreters do more lazily) in one only.
    for _ in range(2):
        blocks_grown, heap_grown = growth(call, count)
        if blocks_grown < BLOCK_LIMIT and heap_grown < HEAP_LIMIT:
            break
    assert blocks_grown < BLOCK_LIMIT, f"{blocks_grown} blocks kept over {count} calls"
    assert heap_grown < HEAP_LIMIT, f"{heap_grown} heap bytes kept over {count} calls"


def test_the_measures_see_a_leak():
    kept = []
    assert growth(lambda: kept.append(object()), 2000)[0] >= 2000
    assert growth(lambda: kept.append(bytearray(1024)), 2000)[1] >= HEAP_LIMIT
