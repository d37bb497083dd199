"""Rows for the hardware fingerprint: the layer against the same collectors written in Python.

Both run on one stand-in Linux machine (tool outputs and files held in memory), so the rows time
the module's own work (dispatch, steps, parsing, records, the digest) rather than the tools.
"""

import contextlib
import hashlib
import io
import logging
import os
import platform
import re
import subprocess
import types

from bench_modules import Row
from vyr.domain.crypto_layer import host_imprint

CPUINFO = "processor\t: 0\n" + "flags\t\t: fpu vme de pse tsc msr pae mce\n" * 20
CPUINFO += "model name\t: Intel(R) Xeon(R) Processor\n"


class Machine:
    def __init__(self, tools, files):
        self.tools, self.files = tools, files

    def check_output(self, args, **keywords):
        output = self.tools.get(tuple(args))
        if output is None:
            raise FileNotFoundError(2, "No such file or directory", args[0])
        return output

    def exists(self, path):
        return path in self.files

    def open(self, path, mode="r"):
        return io.StringIO(self.files[path])


MACHINES = {
    "linux uuid found": Machine(
        {("findmnt", "-n", "-o", "UUID", "/"): "3e6be9de-8139-11d1-9106-a43f08d823a6\n"},
        {"/proc/cpuinfo": CPUINFO, "/sys/class/dmi/id/board_name": "PRIME B450M-A\n"},
    ),
    "linux fallbacks": Machine(
        {("df", "-h", "/"): "Filesystem Size\n/dev/vda  252G  22G  80G  22% /\n"},
        {"/proc/cpuinfo": CPUINFO, "/etc/fstab": "# none\n" * 5},
    ),
}


def _plain_module() -> types.SimpleNamespace:
    """The fingerprint and the Linux collectors as a Python module would write them."""
    logger = logging.getLogger("plain.host_imprint")
    env = types.SimpleNamespace(platform=None, subprocess=None, os=None, open=None)

    def cpu():
        try:
            if env.os.path.exists("/proc/cpuinfo"):
                with env.open("/proc/cpuinfo", "r") as f:
                    for line in f:
                        if line.startswith("serial"):
                            serial = line.split(":")[1].strip()
                            if serial:
                                return serial
                            logger.debug("Linux CPU serial is empty")
        except Exception as e:
            logger.debug(f"Failed to read Linux CPU serial: {e}")
        try:
            if env.os.path.exists("/proc/cpuinfo"):
                with env.open("/proc/cpuinfo", "r") as f:
                    for line in f:
                        if line.startswith("model name"):
                            model = line.split(":")[1].strip()
                            if model:
                                return f"LINUX_{model}_FAIL"
                            logger.debug("Linux CPU model is empty")
        except Exception as e:
            logger.debug(f"Failed to read Linux CPU model: {e}")
        return "LINUX_UNKNOWN_FAIL"

    def run(args, merged):
        extra = {"stderr": env.subprocess.STDOUT} if merged else {}
        return env.subprocess.check_output(args, universal_newlines=True, timeout=10, **extra)

    def disk():
        try:
            uuid = run(["findmnt", "-n", "-o", "UUID", "/"], True).strip()
            if uuid:
                return uuid
            logger.debug("Linux root partition UUID is empty")
        except Exception as e:
            logger.debug(f"Failed to get Linux root partition UUID: {e}")
        try:
            if env.os.path.exists("/etc/fstab"):
                with env.open("/etc/fstab", "r") as f:
                    for line in f:
                        if line.startswith("UUID=") and " / " in line:
                            return line.split("=")[1].split()[0]
        except Exception as e:
            logger.debug(f"Failed to read Linux fstab: {e}")
        try:
            lines = run(["df", "-h", "/"], False).strip().split("\n")
            if len(lines) > 1:
                return f"LINUX_DISK_{lines[1]}_FAIL"
        except Exception as e:
            logger.debug(f"Failed to get Linux disk info: {e}")
        return "LINUX_DISK_UNKNOWN_FAIL"

    def board():
        try:
            if env.os.path.exists("/sys/class/dmi/id/board_name"):
                with env.open("/sys/class/dmi/id/board_name", "r") as f:
                    name = f.read().strip()
                    if name:
                        return f"LINUX_BOARD_{name}_FAIL"
                    logger.debug("Linux motherboard name is empty")
        except Exception as e:
            logger.debug(f"Failed to read Linux motherboard name: {e}")
        try:
            output = run(["dmidecode", "-t", "baseboard"], True)
            match = re.search(r"Product Name:\s*(.+)", output)
            if match:
                name = match.group(1).strip()
                if name:
                    return f"LINUX_BOARD_{name}_FAIL"
                logger.debug("Linux dmidecode product name is empty")
        except Exception as e:
            logger.debug(f"Failed to execute Linux dmidecode: {e}")
        return "LINUX_BOARD_UNKNOWN_FAIL"

    def dispatch(collector, suffix):
        system = env.platform.system()
        if system == "Linux":
            return collector()
        logger.warning(f"Unsupported operating system: {system}")
        return f"{system}{suffix}"

    def get_host_imprint():
        triple = (
            dispatch(cpu, "_UNKNOWN_FAIL"),
            dispatch(disk, "_DISK_UNKNOWN_FAIL"),
            dispatch(board, "_BOARD_UNKNOWN_FAIL"),
        )
        if any(value.endswith("_GET_FAILED") for value in triple):
            raise RuntimeError(f"Failed to get hardware info: {triple}")
        return hashlib.sha256("_".join(triple).encode("utf-8")).hexdigest()

    return types.SimpleNamespace(env=env, get_host_imprint=get_host_imprint)


PLAIN = _plain_module()


@contextlib.contextmanager
def _on(machine, target):
    """The machine's stand-ins installed as `target`'s platform, subprocess, os and open."""
    names = ("platform", "subprocess", "os", "open")
    saved = {name: getattr(target, name, None) for name in names}
    target.platform = types.SimpleNamespace(system=lambda: "Linux")
    target.subprocess = types.SimpleNamespace(
        check_output=machine.check_output,
        STDOUT=subprocess.STDOUT,
        TimeoutExpired=subprocess.TimeoutExpired,
    )
    target.os = types.SimpleNamespace(path=types.SimpleNamespace(exists=machine.exists))
    target.open = machine.open
    try:
        yield
    finally:
        for name, value in saved.items():
            if value is None:
                delattr(target, name)
            else:
                setattr(target, name, value)


def _layer(machine):
    with _on(machine, host_imprint):
        return host_imprint.get_host_imprint()


def _plain(machine):
    with _on(machine, PLAIN.env):
        return PLAIN.get_host_imprint()


def _plain_real():
    PLAIN.env.platform, PLAIN.env.subprocess = platform, subprocess
    PLAIN.env.os, PLAIN.env.open = os, open
    return PLAIN.get_host_imprint()


def rows() -> list[Row]:
    out = [
        Row(
            f"get_host_imprint {label} (stand-in machine)",
            lambda m=machine: _layer(m),
            lambda m=machine: _plain(m),
        )
        for label, machine in MACHINES.items()
    ]
    if platform.system() == "Linux":
        # The real tools: starting processes is what a call costs.
        out.append(
            Row(
                "get_host_imprint this machine (real tools)",
                host_imprint.get_host_imprint,
                _plain_real,
            )
        )
    return out
