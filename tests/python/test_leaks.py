"""Every public function, on its success and failure paths, called in a loop: memory stays flat.

Two measures after a warm-up: the interpreter's allocated blocks (any Python object kept alive
per call, such as a reference never released, shows as one block a call) and the resident size
of the process (memory the core or OpenSSL keeps per call). The short run belongs to the test
command; the long one is

    VYR_LEAK_CALLS=1000000 PYTHONPATH=build/tree python3 -m pytest -q tests/python/test_leaks.py

(a million calls a path, a twentieth of that for the paths on large inputs; about half an hour),
where a leak of a few bytes a call passes the resident-size limit. Under the sanitizers the
resident size means nothing (shadow memory, quarantine), so the module is skipped there.
"""

import gc
import logging
import os
import sys

import pytest
from public_calls import DETERMINISTIC_CALLS, RANDOM_CALLS
from support import outcome

pytestmark = [
    pytest.mark.skipif(
        os.environ.get("VYR_SANITIZED") == "1", reason="resident size is not meaningful under ASan"
    ),
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm"),
]

CALLS = int(os.environ.get("VYR_LEAK_CALLS", "2000"))
RESIDENT_LIMIT = 4 * 1024 * 1024
BLOCK_LIMIT = 200


@pytest.fixture(autouse=True)
def records_dropped(monkeypatch):
    """Log records are made as usual but kept nowhere (the test runner's capture would hold
    every one of them)."""
    layer_root = logging.getLogger("vyr")
    monkeypatch.setattr(layer_root, "propagate", False)
    monkeypatch.setattr(layer_root, "handlers", [logging.NullHandler()])


def resident_bytes():
    with open("/proc/self/statm", encoding="ascii") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def calls_for(label):
    # A large input leaked once a call shows within a few calls.
    return max(CALLS // 20, 50) if "large" in label else CALLS


def growth(call, count):
    """Blocks and resident bytes kept over `count` calls, after a warm-up."""
    for _ in range(max(count // 10, 20)):
        outcome(call)
    gc.collect()
    blocks_before = sys.getallocatedblocks()
    resident_before = resident_bytes()
    for _ in range(count):
        outcome(call)
    gc.collect()
    return sys.getallocatedblocks() - blocks_before, resident_bytes() - resident_before


@pytest.mark.parametrize(
    ("label", "call"),
    DETERMINISTIC_CALLS + RANDOM_CALLS,
    ids=[label for label, _ in DETERMINISTIC_CALLS + RANDOM_CALLS],
)
def test_memory_stays_flat(label, call):
    count = calls_for(label)
    blocks_grown, resident_grown = growth(call, count)
    assert blocks_grown < BLOCK_LIMIT, f"{blocks_grown} blocks kept over {count} calls"
    assert resident_grown < RESIDENT_LIMIT, f"{resident_grown} bytes kept over {count} calls"


def test_the_measures_see_a_leak():
    kept = []
    assert growth(lambda: kept.append(object()), 2000)[0] >= 2000
    assert growth(lambda: kept.append(bytearray(4096)), 2000)[1] >= RESIDENT_LIMIT
