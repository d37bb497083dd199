"""Copies of a secret left in this process's writable memory once a call has returned.

Run as a script in a fresh interpreter: it reads Python code on standard input, runs it, drops
everything it made, then reads every writable mapping of its own address space through
/proc/self/maps and /proc/self/mem and prints how many times the secret occurs there (freed
memory included: that is where an unwiped buffer stays).

    python3 memory_scan.py HEAD TAIL [HEAD TAIL ...] < code

A secret is a HEAD followed by its TAIL, each in base64 (not in hex: the hex of a raw key is the
key's text, a secret of its own); with several, the copies of all of them are added up. The two
halves are handed in separately and only ever held apart, so the scan itself never makes a
copy of a secret it counts; the buffer it reads memory
into is skipped. The code runs deep in the C stack, below anything the scan's own calls reach, so
that what the call left in its stack frames is still there to be found.
"""

import base64
import ctypes
import gc
import mmap
import os
import sys

# Memory is read a slice at a time into one buffer, made before the scan and reused.
SLICE = 16 * 1024 * 1024


def writable_regions():
    with open("/proc/self/maps", encoding="ascii") as maps:
        lines = maps.read().splitlines()
    for line in lines:
        fields = line.split()
        if "w" not in fields[1]:
            continue
        low, high = (int(bound, 16) for bound in fields[0].split("-"))
        yield low, high


def count_copies(head: bytes, tail: bytes) -> int:
    overlap = len(head) + len(tail) - 1
    buffer = mmap.mmap(-1, SLICE + overlap)
    view = memoryview(buffer)
    buffer_address = ctypes.addressof(ctypes.c_char.from_buffer(buffer))
    copies = 0
    memory = os.open("/proc/self/mem", os.O_RDONLY)
    try:
        for low, high in writable_regions():
            if low <= buffer_address < high:
                continue
            for start in range(low, high, SLICE):
                try:
                    read = os.preadv(memory, [view[: min(SLICE + overlap, high - start)]], start)
                except OSError:
                    break  # a mapping the kernel does not let us read (a guard page)
                # A copy is counted in the slice where it starts; the overlap completes it.
                found = buffer.find(head, 0, read)
                while 0 <= found < SLICE:
                    after = found + len(head)
                    if buffer[after : after + len(tail)] == tail:
                        copies += 1
                    found = buffer.find(head, found + 1, read)
    finally:
        os.close(memory)
    return copies


def run_deep(depth, function):
    """function() called under `depth` native frames: each level goes through a C call."""
    if depth == 0:
        return function()
    return next(map(lambda _: run_deep(depth - 1, function), [None]))


def main() -> None:
    halves = [base64.b64decode(argument) for argument in sys.argv[1:]]
    code = compile(sys.stdin.read(), "<scanned>", "exec")
    namespace = {"__name__": "__scanned__"}
    run_deep(64, lambda: exec(code, namespace))
    namespace.clear()
    gc.collect()
    print(
        sum(count_copies(head, tail) for head, tail in zip(halves[::2], halves[1::2], strict=True))
    )


if __name__ == "__main__":
    main()
