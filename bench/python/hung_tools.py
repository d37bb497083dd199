"""Counts the processes that hung operating-system tools leave behind after the collectors.

Every tool of the three platforms' collectors is replaced, through PATH, by a script that starts
a child and then hangs; the five public getters of host_imprint run once per platform (the
platform name stood in, the real subprocess and os.killpg used), and the script counts the
processes those tools started that are still alive after the calls returned. Expect minutes:
each hung tool costs its full time limit.

    PYTHONPATH=build/tree python3 bench/python/hung_tools.py [--platform Linux]
"""

from __future__ import annotations

import argparse
import os
import pathlib
import tempfile
import time
import types

from vyr.domain.crypto_layer import host_imprint

TOOLS = (
    "findmnt",
    "df",
    "dmidecode",
    "ioreg",
    "sw_vers",
    "diskutil",
    "sysctl",
    "wmic",
    "powershell",
)

# The tool records its own pid and its child's, then becomes the hanging process itself.
HANGING_TOOL = """#!/bin/sh
sleep 600 &
echo "$$ $!" >> "$HUNG_TOOL_LOG"
exec sleep 600
"""


def alive(pid: int) -> bool:
    """Whether the process runs (a zombie that nobody reaped yet has ended)."""
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return False
    return state not in ("Z", "X")


def run_platform(system: str, directory: pathlib.Path) -> tuple[int, int, float]:
    """(tools started, processes left, seconds) for one run of the five getters on `system`."""
    log = directory / f"{system}.log"
    os.environ["HUNG_TOOL_LOG"] = str(log)
    saved = host_imprint.platform, host_imprint.os
    host_imprint.platform = types.SimpleNamespace(system=lambda: system)
    # No kernel file exists, so every Linux item goes through its tools.
    host_imprint.os = types.SimpleNamespace(
        path=types.SimpleNamespace(exists=lambda path: False), killpg=os.killpg
    )
    started = time.monotonic()
    try:
        host_imprint.get_cpu_serial()
        host_imprint.get_disk_id()
        host_imprint.get_motherboard_serial()
        host_imprint.get_hardware_info()
        try:
            host_imprint.get_host_imprint()
        except host_imprint.HardwareCollectionError:
            pass  # Windows markers: every method of every item failed
    finally:
        host_imprint.platform, host_imprint.os = saved
    elapsed = time.monotonic() - started
    time.sleep(0.5)  # let the kernel finish what the kill started
    pids = [int(pid) for line in log.read_text().splitlines() for pid in line.split()]
    return len(pids) // 2, sum(alive(pid) for pid in pids), elapsed


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=("Linux", "Darwin", "Windows"), action="append")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as name:
        directory = pathlib.Path(name)
        for tool in TOOLS:
            path = directory / tool
            path.write_text(HANGING_TOOL)
            path.chmod(0o755)
        os.environ["PATH"] = f"{directory}{os.pathsep}{os.environ['PATH']}"
        for system in options.platform or ("Linux", "Darwin", "Windows"):
            tools, left, elapsed = run_platform(system, directory)
            print(f"{system:8} hung tools {tools:3}  processes left {left:3}  ({elapsed:.0f} s)")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
