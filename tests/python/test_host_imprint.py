"""Hardware fingerprint: collectors of the three platforms driven through stand-in operating
systems, the fingerprint, change detection and the collection status."""

import hashlib
import importlib
import io
import logging
import os
import pathlib
import platform
import plistlib
import re
import shutil
import signal
import subprocess
import sys
import time
import types

import pytest
from support import interpreter_message, outcome, unpacking_message

from vyr.domain.crypto_layer import host_imprint as hi

LOGGER = "vyr.domain.crypto_layer.host_imprint"
HEX_DIGITS = set("0123456789abcdef")

# Outcomes of a stand-in tool run.
MISSING = "missing"  # FileNotFoundError, as for a program that is not installed
TIMEOUT = "timeout"  # TimeoutExpired at the limit the caller passed


class Exit:
    """A run that ends with a non-zero status after printing `output`."""

    def __init__(self, output: str = "") -> None:
        self.output = output


class Machine:
    """A stand-in operating system: tool outputs by argument list, file contents by path."""

    def __init__(self, system="Linux", tools=None, files=None):
        self.system = system
        self.tools = dict(tools or {})
        self.files = dict(files or {})
        self.runs = []  # (argument tuple, keywords) of every check_output call
        self.system_calls = 0
        self.opened = []

    def platform_system(self):
        self.system_calls += 1
        return self.system

    def check_output(self, args, **keywords):
        assert isinstance(args, list)
        self.runs.append((tuple(args), keywords))
        outcome = self.tools.get(tuple(args), MISSING)
        if outcome == MISSING:
            raise FileNotFoundError(2, "No such file or directory", args[0])
        if outcome == TIMEOUT:
            raise subprocess.TimeoutExpired(args, keywords["timeout"])
        if isinstance(outcome, Exit):
            raise subprocess.CalledProcessError(1, args, outcome.output)
        if isinstance(outcome, BaseException):
            raise outcome
        return outcome

    def exists(self, path):
        return path in self.files

    def open(self, path, mode="r"):
        assert mode == "r"
        content = self.files[path]
        if isinstance(content, BaseException):
            raise content
        file = io.StringIO(content)
        self.opened.append(file)
        return file


@pytest.fixture
def machine(monkeypatch):
    """Installs a stand-in Linux machine in the module; scenarios fill in tools and files."""
    stand_in = Machine()
    monkeypatch.setattr(hi, "platform", types.SimpleNamespace(system=stand_in.platform_system))
    monkeypatch.setattr(
        hi,
        "subprocess",
        types.SimpleNamespace(
            check_output=stand_in.check_output,
            STDOUT=subprocess.STDOUT,
            TimeoutExpired=subprocess.TimeoutExpired,
        ),
    )
    monkeypatch.setattr(
        hi, "os", types.SimpleNamespace(path=types.SimpleNamespace(exists=stand_in.exists))
    )
    monkeypatch.setattr(hi, "open", stand_in.open, raising=False)
    yield stand_in
    assert all(file.closed for file in stand_in.opened), "a file was left open"


@pytest.fixture
def records(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)

    def collected():
        return [(r.levelname, r.getMessage()) for r in caplog.records if r.name == LOGGER]

    return collected


# A collector logs str() of the failure its run raised: the texts below are the running
# interpreter's, taken from it (3.15 stopped quoting the argument list of a failed command).
def exited(args) -> str:
    """The text of a run that ended with status 1, as the stand-in's Exit raises it."""
    return str(subprocess.CalledProcessError(1, list(args)))


def timed_out(args, seconds) -> str:
    return str(subprocess.TimeoutExpired(list(args), seconds))


def not_found(program: str) -> str:
    return str(FileNotFoundError(2, "No such file or directory", program))


def sha256(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


# ---------------------------------------------------------------------------------------------
# Windows

REGISTRY_SYSTEM_SERIAL = (
    "(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name "
    "'SystemSerialNumber' -ErrorAction SilentlyContinue).SystemSerialNumber"
)

WINDOWS_ITEMS = {
    "cpu": dict(
        collector="_get_cpu_serial_windows",
        wmic=("wmic", "cpu", "get", "ProcessorId"),
        header="ProcessorId",
        no_match="Windows CPU serial regex match failed",
        wmic_prefix="Failed to get Windows CPU serial: ",
        cim="Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty "
        "ProcessorId",
        cim_prefix="Failed to get CPU serial via PowerShell: ",
        registry=REGISTRY_SYSTEM_SERIAL,
        registry_prefix="Failed to read CPU serial from registry: ",
        all_failed="Failed to get CPU serial number by all methods",
        marker="CPU_GET_FAILED",
    ),
    "disk": dict(
        collector="_get_disk_id_windows",
        wmic=("wmic", "diskdrive", "get", "SerialNumber"),
        header="SerialNumber",
        no_match="Windows disk ID regex match failed",
        wmic_prefix="Failed to get Windows disk ID: ",
        cim="Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 "
        "-ExpandProperty SerialNumber",
        cim_prefix="Failed to get disk ID via PowerShell: ",
        registry=REGISTRY_SYSTEM_SERIAL,
        registry_prefix="Failed to read disk ID from registry: ",
        all_failed="Failed to get disk ID by all methods",
        marker="DISK_GET_FAILED",
    ),
    "board": dict(
        collector="_get_motherboard_serial_windows",
        wmic=("wmic", "baseboard", "get", "SerialNumber"),
        header="SerialNumber",
        no_match="Windows motherboard serial regex match failed",
        wmic_prefix="Failed to get Windows motherboard serial: ",
        cim="Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty "
        "SerialNumber",
        cim_prefix="Failed to get motherboard serial via PowerShell: ",
        registry="(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name "
        "'BaseboardSerialNumber' -ErrorAction SilentlyContinue).BaseboardSerialNumber",
        registry_prefix="Failed to read motherboard serial from registry: ",
        all_failed="Failed to get motherboard serial by all methods",
        marker="BOARD_GET_FAILED",
    ),
}


def powershell(script):
    return ("powershell", "-NoProfile", "-Command", script)


# Each scenario: outcomes of (wmic, CIM query, registry read), given the item's header, then the
# expected value and records, given the item. "{x}" names a field of the item.
WINDOWS_SCENARIOS = {
    "wmic value": (
        lambda h: (f"{h}  \n\nBFEBFBFF000906EA  \n\n", MISSING, MISSING),
        "BFEBFBFF000906EA",
        [],
    ),
    "wmic first row blank": (
        lambda h: (f"{h}\n   \n\nS3Z9NB0K123\nWD-WX41\n", MISSING, MISSING),
        "S3Z9NB0K123",
        [],
    ),
    "wmic placeholder, first word only": (
        lambda h: (f"{h}\nTo be filled by O.E.M.\n", MISSING, MISSING),
        "To",
        [],
    ),
    "wmic missing": (
        lambda h: (MISSING, "  PS-SERIAL \n", MISSING),
        "PS-SERIAL",
        [("DEBUG", "wmic command not found, skipping")],
    ),
    "wmic timeout": (
        lambda h: (TIMEOUT, "PS-SERIAL\n", MISSING),
        "PS-SERIAL",
        [("DEBUG", "wmic command timeout, skipping")],
    ),
    "wmic non-zero exit with a value": (
        lambda h: (Exit(f"{h}\nX1\n"), "PS-SERIAL", MISSING),
        "PS-SERIAL",
        [("DEBUG", "{wmic_prefix}{wmic_exit}")],
    ),
    "wmic error text merged, no header": (
        lambda h: ("ERROR:\nDescription = Invalid class\n", "PS-SERIAL", MISSING),
        "PS-SERIAL",
        [("DEBUG", "{no_match}")],
    ),
    "wmic header without value": (
        lambda h: (f"{h}\n\n", "PS-SERIAL", MISSING),
        "PS-SERIAL",
        [("DEBUG", "{no_match}")],
    ),
    "wmic output not text": (
        lambda h: (b"ProcessorId X", "PS-SERIAL", MISSING),
        "PS-SERIAL",
        [("DEBUG", "{wmic_prefix}check_output() output must be str, not bytes")],
    ),
    "CIM value spanning lines": (
        lambda h: (MISSING, "\n DISK-A \nDISK-B\n", MISSING),
        "DISK-A \nDISK-B",
        [("DEBUG", "wmic command not found, skipping")],
    ),
    "CIM None, registry value": (
        lambda h: (MISSING, "None\n", "  SYS-123 \n"),
        "REG_SYS-123",
        [("DEBUG", "wmic command not found, skipping")],
    ),
    "CIM empty, registry value": (
        lambda h: (MISSING, " \n", "SYS-123"),
        "REG_SYS-123",
        [("DEBUG", "wmic command not found, skipping")],
    ),
    "CIM missing": (
        lambda h: (MISSING, MISSING, "SYS-123"),
        "REG_SYS-123",
        [
            ("DEBUG", "wmic command not found, skipping"),
            ("DEBUG", "PowerShell not found, skipping"),
        ],
    ),
    "CIM timeout": (
        lambda h: (MISSING, TIMEOUT, "SYS-123"),
        "REG_SYS-123",
        [
            ("DEBUG", "wmic command not found, skipping"),
            ("DEBUG", "PowerShell command timeout, skipping"),
        ],
    ),
    "CIM non-zero exit": (
        lambda h: (MISSING, Exit("SERIAL"), "SYS-123"),
        "REG_SYS-123",
        [
            ("DEBUG", "wmic command not found, skipping"),
            ("DEBUG", "{cim_prefix}{cim_exit}"),
        ],
    ),
    "all missing": (
        lambda h: (MISSING, MISSING, MISSING),
        "{marker}",
        [
            ("DEBUG", "wmic command not found, skipping"),
            ("DEBUG", "PowerShell not found, skipping"),
            ("DEBUG", "{registry_prefix}" + not_found("powershell")),
            ("ERROR", "{all_failed}"),
        ],
    ),
    "all time out": (
        lambda h: (TIMEOUT, TIMEOUT, TIMEOUT),
        "{marker}",
        [
            ("DEBUG", "wmic command timeout, skipping"),
            ("DEBUG", "PowerShell command timeout, skipping"),
            ("DEBUG", "{registry_prefix}{registry_timeout}"),
            ("ERROR", "{all_failed}"),
        ],
    ),
    "registry None and non-zero exit": (
        lambda h: (f"{h}\n", " None ", Exit("SYS")),
        "{marker}",
        [
            ("DEBUG", "{no_match}"),
            ("DEBUG", "{registry_prefix}{registry_exit}"),
            ("ERROR", "{all_failed}"),
        ],
    ),
    "registry None": (
        lambda h: (MISSING, "", "None"),
        "{marker}",
        [("DEBUG", "wmic command not found, skipping"), ("ERROR", "{all_failed}")],
    ),
}


@pytest.mark.parametrize("item", WINDOWS_ITEMS)
@pytest.mark.parametrize("scenario", WINDOWS_SCENARIOS)
def test_windows_collectors(machine, records, item, scenario):
    constants = WINDOWS_ITEMS[item]
    outcomes, expected, expected_records = WINDOWS_SCENARIOS[scenario]
    wmic_outcome, cim_outcome, registry_outcome = outcomes(constants["header"])
    cim, registry = powershell(constants["cim"]), powershell(constants["registry"])
    machine.tools = {constants["wmic"]: wmic_outcome, cim: cim_outcome, registry: registry_outcome}
    fields = dict(
        constants,
        wmic_exit=exited(constants["wmic"]),
        cim_exit=exited(cim),
        registry_exit=exited(registry),
        registry_timeout=timed_out(registry, 5),
    )

    assert getattr(hi, constants["collector"])() == expected.format(**fields)
    assert records() == [(level, text.format(**fields)) for level, text in expected_records]
    # Every run merges standard error and has its time limit: 5 s wmic, 10 s CIM, 5 s registry.
    limits = {constants["wmic"]: 5, cim: 10, registry: 5}
    for args, keywords in machine.runs:
        assert keywords == {
            "universal_newlines": True,
            "stderr": subprocess.STDOUT,
            "timeout": limits[args],
        }


def test_windows_registry_gives_the_same_cpu_serial_and_disk_id(machine):
    machine.tools = {powershell(REGISTRY_SYSTEM_SERIAL): "VMware-56 4d\n"}
    assert hi._get_cpu_serial_windows() == hi._get_disk_id_windows() == "REG_VMware-56 4d"


# ---------------------------------------------------------------------------------------------
# macOS

IOREG = ("ioreg", "-a", "-c", "IOPlatformExpertDevice")
SW_VERS = ("sw_vers", "-productVersion")
DISKUTIL_INFO = ("diskutil", "info", "/")
DISKUTIL_LIST = ("diskutil", "list")
SYSCTL = ("sysctl", "hw.model")


def plist(root) -> str:
    return plistlib.dumps(root).decode("utf-8")


DISK_LIST = (
    "/dev/disk0 (internal, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *500.3 GB   disk0\n"
)
assert len(DISK_LIST) > 100

MAC_CPU = "_get_cpu_serial_darwin"
MAC_DISK = "_get_disk_id_darwin"
MAC_BOARD = "_get_motherboard_serial_darwin"

MAC_SCENARIOS = {
    "cpu serial": (
        MAC_CPU,
        {IOREG: plist({"IOPlatformSerialNumber": "C02XL0GXJGH5"})},
        "C02XL0GXJGH5",
        [],
    ),
    "cpu serial empty": (
        MAC_CPU,
        {IOREG: plist({"IOPlatformSerialNumber": ""}), SW_VERS: " 14.2.1\n"},
        "MAC_14.2.1_FAIL",
        ["macOS CPU serial from plist is empty"],
    ),
    "cpu serial absent": (
        MAC_CPU,
        {IOREG: plist({"model": "x"}), SW_VERS: "13.0\n"},
        "MAC_13.0_FAIL",
        ["macOS CPU serial from plist is empty"],
    ),
    "cpu plist root is a list": (
        MAC_CPU,
        {IOREG: plist([{"IOPlatformSerialNumber": "C02"}]), SW_VERS: "14.0"},
        "MAC_14.0_FAIL",
        ["Failed to parse ioreg output: " + interpreter_message(lambda: [].get)],
    ),
    "cpu output not a plist": (
        MAC_CPU,
        {IOREG: "ioreg: error\n", SW_VERS: "14.0"},
        "MAC_14.0_FAIL",
        [
            "Failed to parse ioreg output: "
            + interpreter_message(lambda: plistlib.loads(b"ioreg: error\n"))
        ],
    ),
    "cpu serial not text": (
        MAC_CPU,
        {IOREG: plist({"IOPlatformSerialNumber": b"C02"}), SW_VERS: "14.0"},
        "MAC_14.0_FAIL",
        ["Failed to parse ioreg output: IOPlatformSerialNumber must be str, not bytes"],
    ),
    "cpu ioreg missing": (
        MAC_CPU,
        {SW_VERS: "14.0"},
        "MAC_14.0_FAIL",
        ["Failed to get macOS CPU serial: " + not_found("ioreg")],
    ),
    "cpu ioreg timeout": (
        MAC_CPU,
        {IOREG: TIMEOUT, SW_VERS: "14.0"},
        "MAC_14.0_FAIL",
        ["Failed to get macOS CPU serial: " + timed_out(IOREG, 10)],
    ),
    "cpu ioreg non-zero exit": (
        MAC_CPU,
        {IOREG: Exit(plist({"IOPlatformSerialNumber": "C02"})), SW_VERS: "14.0"},
        "MAC_14.0_FAIL",
        ["Failed to get macOS CPU serial: " + exited(IOREG)],
    ),
    "cpu version empty": (
        MAC_CPU,
        {IOREG: plist({}), SW_VERS: "\n"},
        "MAC__FAIL",
        ["macOS CPU serial from plist is empty"],
    ),
    "cpu last resort": (
        MAC_CPU,
        {SW_VERS: TIMEOUT},
        "MAC_UNKNOWN_FAIL",
        [
            "Failed to get macOS CPU serial: " + not_found("ioreg"),
            "Failed to get macOS system version: " + timed_out(SW_VERS, 10),
        ],
    ),
    "disk uuid": (
        MAC_DISK,
        {DISKUTIL_INFO: "   Volume Name:  Macintosh HD\n   Volume UUID:   1A2B3C4D-0E\n"},
        "1A2B3C4D-0E",
        [],
    ),
    "disk uuid unmatched, list excerpt keeps line breaks": (
        MAC_DISK,
        {DISKUTIL_INFO: "Could not find disk: /\n", DISKUTIL_LIST: DISK_LIST},
        "MAC_DISK_" + DISK_LIST[:100] + "_FAIL",
        ["macOS boot disk UUID regex match failed"],
    ),
    "disk uuid label without value": (
        MAC_DISK,
        {DISKUTIL_INFO: "   Volume UUID:\n", DISKUTIL_LIST: "short\n"},
        "MAC_DISK_short\n_FAIL",
        ["macOS boot disk UUID regex match failed"],
    ),
    "disk info non-zero exit": (
        MAC_DISK,
        {DISKUTIL_INFO: Exit("Volume UUID: X"), DISKUTIL_LIST: ""},
        "MAC_DISK__FAIL",
        ["Failed to get macOS boot disk UUID: " + exited(DISKUTIL_INFO)],
    ),
    "disk last resort": (
        MAC_DISK,
        {DISKUTIL_LIST: TIMEOUT},
        "MAC_DISK_UNKNOWN_FAIL",
        [
            "Failed to get macOS boot disk UUID: " + not_found("diskutil"),
            "Failed to get macOS disk list: " + timed_out(DISKUTIL_LIST, 10),
        ],
    ),
    "board serial": (
        MAC_BOARD,
        {IOREG: plist({"IOPlatformSerialNumber": "C02XL0GXJGH5"})},
        "C02XL0GXJGH5",
        [],
    ),
    "board serial empty, model after colon": (
        MAC_BOARD,
        {IOREG: plist({"IOPlatformSerialNumber": ""}), SYSCTL: "hw.model: MacBookPro18,3\n"},
        "MAC_BOARD_MacBookPro18,3_FAIL",
        ["macOS motherboard serial from plist is empty"],
    ),
    "board plist list, model after last colon": (
        MAC_BOARD,
        {IOREG: plist(["x"]), SYSCTL: "a: b:  Mac14,2 \n"},
        "MAC_BOARD_Mac14,2_FAIL",
        ["Failed to parse ioreg output: " + interpreter_message(lambda: [].get)],
    ),
    "board model without colon": (
        MAC_BOARD,
        {IOREG: plist({}), SYSCTL: "  iMac21,1\n"},
        "MAC_BOARD_iMac21,1_FAIL",
        ["macOS motherboard serial from plist is empty"],
    ),
    "board model blank": (
        MAC_BOARD,
        {SYSCTL: " \n\t"},
        "MAC_BOARD_UNKNOWN_FAIL",
        [
            "Failed to get macOS motherboard serial: " + not_found("ioreg"),
            "macOS system model is empty",
        ],
    ),
    "board model empty after colon": (
        MAC_BOARD,
        {SYSCTL: "hw.model: \n"},
        "MAC_BOARD_UNKNOWN_FAIL",
        [
            "Failed to get macOS motherboard serial: " + not_found("ioreg"),
            "macOS system model is empty",
        ],
    ),
    "board last resort": (
        MAC_BOARD,
        {SYSCTL: Exit("hw.model: X")},
        "MAC_BOARD_UNKNOWN_FAIL",
        [
            "Failed to get macOS motherboard serial: " + not_found("ioreg"),
            "Failed to get macOS system model: " + exited(SYSCTL),
        ],
    ),
}

# Standard error is merged into ioreg and diskutil info only.
MERGED = {
    IOREG,
    DISKUTIL_INFO,
    ("findmnt", "-n", "-o", "UUID", "/"),
    ("dmidecode", "-t", "baseboard"),
}


def assert_ten_second_runs(machine):
    for args, keywords in machine.runs:
        expected = {"universal_newlines": True, "timeout": 10}
        if args in MERGED:
            expected["stderr"] = subprocess.STDOUT
        assert keywords == expected, args


@pytest.mark.parametrize("scenario", MAC_SCENARIOS)
def test_macos_collectors(machine, records, scenario):
    collector, tools, expected, expected_records = MAC_SCENARIOS[scenario]
    machine.system, machine.tools = "Darwin", tools
    assert getattr(hi, collector)() == expected
    assert records() == [("DEBUG", text) for text in expected_records]
    assert_ten_second_runs(machine)


def test_macos_platform_serial_is_both_cpu_and_board(machine):
    machine.tools = {IOREG: plist({"IOPlatformSerialNumber": "C02XL0GXJGH5", "x": 1})}
    machine.system = "Darwin"
    assert hi.get_hardware_info() == ("C02XL0GXJGH5", "MAC_DISK_UNKNOWN_FAIL", "C02XL0GXJGH5")
    assert [args for args, _ in machine.runs].count(IOREG) == 2


def test_macos_disk_list_change_changes_the_fingerprint(machine):
    machine.system = "Darwin"
    machine.tools = {DISKUTIL_LIST: DISK_LIST}
    before = hi.get_host_imprint()
    machine.tools = {DISKUTIL_LIST: DISK_LIST.replace("disk0", "disk1")}
    assert hi.get_host_imprint() != before


# ---------------------------------------------------------------------------------------------
# Linux

CPUINFO = "/proc/cpuinfo"
FSTAB = "/etc/fstab"
BOARD_NAME = "/sys/class/dmi/id/board_name"
FINDMNT = ("findmnt", "-n", "-o", "UUID", "/")
DF = ("df", "-h", "/")
DMIDECODE = ("dmidecode", "-t", "baseboard")
DF_REPORT = (
    "Filesystem      Size  Used Avail Use% Mounted on\n/dev/nvme0n1p2  468G  201G  244G  46% /\n"
)
PERMISSION = PermissionError(13, "Permission denied")
# A line without the separator: split(...)[1] of a one-item list.
NO_SECOND_ITEM = interpreter_message(lambda: ["serialnumber"][1])

LINUX_CPU = "_get_cpu_serial_linux"
LINUX_DISK = "_get_disk_id_linux"
LINUX_BOARD = "_get_motherboard_serial_linux"

# (collector, tools, files, expected value, expected debug records)
LINUX_SCENARIOS = {
    "cpu serial": (
        LINUX_CPU,
        {},
        {CPUINFO: "processor\t: 0\nSerial\t\t: wrong\nserial\t\t: 00000000a1b2c3d4 \n"},
        "00000000a1b2c3d4",
        [],
    ),
    "cpu serial between first and second colon": (
        LINUX_CPU,
        {},
        {CPUINFO: "serial : ab:cd\n"},
        "ab",
        [],
    ),
    "cpu empty serial lines then a value": (
        LINUX_CPU,
        {},
        {CPUINFO: "serial\t:\nserial : \t\nserial: 42\n"},
        "42",
        ["Linux CPU serial is empty", "Linux CPU serial is empty"],
    ),
    "cpu capital Serial falls back to model name": (
        LINUX_CPU,
        {},
        {CPUINFO: "Serial\t: 1234\nmodel name\t: ARMv7 Processor rev 4 (v7l)\n"},
        "LINUX_ARMv7 Processor rev 4 (v7l)_FAIL",
        [],
    ),
    "cpu serial line without colon": (
        LINUX_CPU,
        {},
        {CPUINFO: "serialnumber\nmodel name\t: Xeon\n"},
        "LINUX_Xeon_FAIL",
        ["Failed to read Linux CPU serial: " + NO_SECOND_ITEM],
    ),
    "cpu empty model names then a value": (
        LINUX_CPU,
        {},
        {CPUINFO: "model name\t:\nmodel name: Core i7\n"},
        "LINUX_Core i7_FAIL",
        ["Linux CPU model is empty"],
    ),
    "cpu model line without colon": (
        LINUX_CPU,
        {},
        {CPUINFO: "model name Xeon\n"},
        "LINUX_UNKNOWN_FAIL",
        ["Failed to read Linux CPU model: " + NO_SECOND_ITEM],
    ),
    "cpu no such lines": (
        LINUX_CPU,
        {},
        {CPUINFO: "processor\t: 0\nflags\t: fpu\n"},
        "LINUX_UNKNOWN_FAIL",
        [],
    ),
    "cpu no cpuinfo": (LINUX_CPU, {}, {}, "LINUX_UNKNOWN_FAIL", []),
    "cpu cpuinfo unreadable": (
        LINUX_CPU,
        {},
        {CPUINFO: PERMISSION},
        "LINUX_UNKNOWN_FAIL",
        [
            "Failed to read Linux CPU serial: " + str(PERMISSION),
            "Failed to read Linux CPU model: " + str(PERMISSION),
        ],
    ),
    "disk findmnt": (LINUX_DISK, {FINDMNT: " 3e6be9de-8139-11d1\n"}, {}, "3e6be9de-8139-11d1", []),
    "disk findmnt blank, fstab": (
        LINUX_DISK,
        {FINDMNT: "\n"},
        {
            FSTAB: "# comment\nUUID=aaaa\t/\text4\nUUID=bbbb /boot ext4\n"
            "UUID=cccc / ext4 defaults 0 1\nUUID=dddd / xfs\n"
        },
        "cccc",
        ["Linux root partition UUID is empty"],
    ),
    "disk findmnt non-zero exit, fstab blank uuid": (
        LINUX_DISK,
        {FINDMNT: Exit(""), DF: DF_REPORT},
        {FSTAB: "UUID==x / ext4\nUUID=later / ext4\n"},
        "LINUX_DISK_/dev/nvme0n1p2  468G  201G  244G  46% /_FAIL",
        [
            "Failed to get Linux root partition UUID: " + exited(FINDMNT),
            "Failed to read Linux fstab: " + NO_SECOND_ITEM,
        ],
    ),
    "disk findmnt timeout, no fstab, df": (
        LINUX_DISK,
        {FINDMNT: TIMEOUT, DF: "\n" + DF_REPORT + "\n\n"},
        {},
        "LINUX_DISK_/dev/nvme0n1p2  468G  201G  244G  46% /_FAIL",
        ["Failed to get Linux root partition UUID: " + timed_out(FINDMNT, 10)],
    ),
    "disk df single line": (
        LINUX_DISK,
        {FINDMNT: "", DF: "Filesystem Size\n"},
        {FSTAB: "proc /proc proc\n"},
        "LINUX_DISK_UNKNOWN_FAIL",
        ["Linux root partition UUID is empty"],
    ),
    "disk all missing": (
        LINUX_DISK,
        {},
        {FSTAB: PERMISSION},
        "LINUX_DISK_UNKNOWN_FAIL",
        [
            "Failed to get Linux root partition UUID: " + not_found("findmnt"),
            "Failed to read Linux fstab: " + str(PERMISSION),
            "Failed to get Linux disk info: " + not_found("df"),
        ],
    ),
    "board name": (
        LINUX_BOARD,
        {},
        {BOARD_NAME: "  PRIME B450M-A \n"},
        "LINUX_BOARD_PRIME B450M-A_FAIL",
        [],
    ),
    "board name empty, dmidecode": (
        LINUX_BOARD,
        {
            DMIDECODE: "Base Board Information\n\tManufacturer: X\n\tProduct Name: "
            "X570 AORUS \n\tProduct Name: second\n"
        },
        {BOARD_NAME: "\n"},
        "LINUX_BOARD_X570 AORUS_FAIL",
        ["Linux motherboard name is empty"],
    ),
    "board dmidecode name on the next line": (
        LINUX_BOARD,
        {DMIDECODE: "Product Name:\n   Z790\n"},
        {},
        "LINUX_BOARD_Z790_FAIL",
        [],
    ),
    "board dmidecode name blank": (
        LINUX_BOARD,
        {DMIDECODE: "Product Name: \n  "},
        {},
        "LINUX_BOARD_UNKNOWN_FAIL",
        ["Linux dmidecode product name is empty"],
    ),
    "board dmidecode without product name": (
        LINUX_BOARD,
        {DMIDECODE: "# dmidecode 3.4\n# No SMBIOS nor DMI entry point found\n"},
        {},
        "LINUX_BOARD_UNKNOWN_FAIL",
        [],
    ),
    "board unreadable, dmidecode missing": (
        LINUX_BOARD,
        {},
        {BOARD_NAME: PERMISSION},
        "LINUX_BOARD_UNKNOWN_FAIL",
        [
            "Failed to read Linux motherboard name: " + str(PERMISSION),
            "Failed to execute Linux dmidecode: " + not_found("dmidecode"),
        ],
    ),
    "board dmidecode non-zero exit": (
        LINUX_BOARD,
        {DMIDECODE: Exit("Product Name: X")},
        {},
        "LINUX_BOARD_UNKNOWN_FAIL",
        ["Failed to execute Linux dmidecode: " + exited(DMIDECODE)],
    ),
    "board dmidecode timeout": (
        LINUX_BOARD,
        {DMIDECODE: TIMEOUT},
        {},
        "LINUX_BOARD_UNKNOWN_FAIL",
        ["Failed to execute Linux dmidecode: " + timed_out(DMIDECODE, 10)],
    ),
}


@pytest.mark.parametrize("scenario", LINUX_SCENARIOS)
def test_linux_collectors(machine, records, scenario):
    collector, tools, files, expected, expected_records = LINUX_SCENARIOS[scenario]
    machine.tools, machine.files = tools, files
    assert getattr(hi, collector)() == expected
    assert records() == [("DEBUG", text) for text in expected_records]
    assert_ten_second_runs(machine)


def test_linux_cpuinfo_is_read_only_up_to_the_value(machine):
    machine.files = {CPUINFO: "serial : 1\n" + "x\n" * 10}
    assert hi._get_cpu_serial_linux() == "1"
    assert len(machine.opened) == 1 and machine.opened[0].closed


def test_linux_files_are_closed_when_a_step_fails(machine):
    machine.files = {CPUINFO: "serial\n"}
    assert hi._get_cpu_serial_linux() == "LINUX_UNKNOWN_FAIL"
    assert len(machine.opened) == 2 and all(file.closed for file in machine.opened)


def test_linux_disk_fallback_follows_root_usage(machine):
    machine.tools = {DF: DF_REPORT}
    before = hi.get_host_imprint()
    machine.tools = {DF: DF_REPORT.replace("46%", "47%")}
    assert hi.get_host_imprint() != before


# Odd white space and characters: the collectors read text as the interpreter's str methods do.
ODD_TEXTS = [
    "\u3000\x1cid-1\x85\u2028",
    "\x1f\u00a0id\u200b2\u2029",  # a zero-width space is not white space
    "\u202fé中😀\ud800\u205f",
    "\x0b\x0cid\x1d\x1e",
]


@pytest.mark.parametrize("text", ODD_TEXTS)
def test_text_rules_match_str_methods(machine, text):
    cpu_line, fstab_line, df_report = (
        f"serial:{text}:\n",
        f"UUID={text}z{text} / ext4\n",
        (f"{text}\n{text}x\n"),
    )
    machine.tools = {FINDMNT: text, SYSCTL: f"hw.model:{text}", DISKUTIL_LIST: text * 30}
    machine.files = {CPUINFO: cpu_line, BOARD_NAME: text}
    assert hi._get_disk_id_linux() == text.strip()
    assert hi._get_cpu_serial_linux() == cpu_line.split(":")[1].strip()
    assert hi._get_motherboard_serial_linux() == f"LINUX_BOARD_{text.strip()}_FAIL"
    assert hi._get_motherboard_serial_darwin() == f"MAC_BOARD_{text.strip()}_FAIL"
    assert hi._get_disk_id_darwin() == f"MAC_DISK_{(text * 30)[:100]}_FAIL"
    machine.tools = {FINDMNT: Exit(), DF: df_report}
    machine.files = {FSTAB: fstab_line}
    assert hi._get_disk_id_linux() == fstab_line.split("=")[1].split()[0]
    machine.files = {}
    assert hi._get_disk_id_linux() == f"LINUX_DISK_{df_report.strip().split(chr(10))[1]}_FAIL"


# ---------------------------------------------------------------------------------------------
# Dispatch, fingerprint, change detection, status


@pytest.fixture
def collectors(monkeypatch):
    """Stand-in collectors that tell the platform and the item apart."""
    for platform_name in ("windows", "darwin", "linux"):
        for item in ("cpu_serial", "disk_id", "motherboard_serial"):
            monkeypatch.setattr(
                hi, f"_get_{item}_{platform_name}", lambda p=platform_name, i=item: f"{p}:{i}"
            )


@pytest.mark.parametrize("system", ["Windows", "Darwin", "Linux"])
def test_dispatch_calls_the_platform_collectors(machine, collectors, records, system):
    machine.system = system
    name = system.lower()
    assert hi.get_hardware_info() == (
        f"{name}:cpu_serial",
        f"{name}:disk_id",
        f"{name}:motherboard_serial",
    )
    assert machine.system_calls == 3  # each getter asks anew
    assert records() == []


@pytest.mark.parametrize(
    "system, digest",
    [
        ("FreeBSD", "f9f389f14b743a0b431a8bb02a81331a2fd759106d624de022d6d4d928d86737"),
        ("", "0ec13f4283bd3f413e41bd2e24164b7837483712be4c630dcdcc797e324ef7bc"),
    ],
)
def test_other_systems_give_markers_and_one_warning_per_getter(
    machine, collectors, records, system, digest
):
    machine.system = system
    assert hi.get_hardware_info() == (
        f"{system}_UNKNOWN_FAIL",
        f"{system}_DISK_UNKNOWN_FAIL",
        f"{system}_BOARD_UNKNOWN_FAIL",
    )
    assert records() == [("WARNING", f"Unsupported operating system: {system}")] * 3
    assert hi.get_host_imprint() == digest


@pytest.mark.parametrize("system", ["linux", "WINDOWS", "Darwin ", None])
def test_system_names_compare_exactly(machine, collectors, records, system):
    machine.system = system
    assert hi.get_cpu_serial() == f"{system}_UNKNOWN_FAIL"
    assert records() == [("WARNING", f"Unsupported operating system: {system}")]


def set_triple(monkeypatch, triple):
    monkeypatch.setattr(hi, "get_hardware_info", lambda: triple)


@pytest.mark.parametrize(
    "triple, digest",
    [
        (("ABC", "123", "XYZ"), "154082a1eeaae6762fb17dcdf48393de0355746b20df2820e21411b31cc322a8"),
        (("A_B", "C", "D"), "da994a94e096fcc3877bdafdbea90486ae2ad05f0b354df6e3c2235a130e5433"),
        (("A", "B_C", "D"), "da994a94e096fcc3877bdafdbea90486ae2ad05f0b354df6e3c2235a130e5433"),
        (("中文", "😀", "x"), "0824cc60dc4feeb8afbe7c45482e346397854894fe902af0f201cd111ebe1fdf"),
        (
            ("MAC_UNKNOWN_FAIL", "MAC_DISK_UNKNOWN_FAIL", "MAC_BOARD_UNKNOWN_FAIL"),
            "c1e153e9c28b3512637a4c4a06d33e1da9f3e910ae6de432be7950fe3571feaa",
        ),
        (
            ("LINUX_UNKNOWN_FAIL", "LINUX_DISK_UNKNOWN_FAIL", "LINUX_BOARD_UNKNOWN_FAIL"),
            "52b47cefce442cf23eebce23c52e29d7d8a58b060fba688cc2858767b176ca3c",
        ),
    ],
)
def test_fingerprint_known_answers(monkeypatch, records, triple, digest):
    set_triple(monkeypatch, triple)
    assert hi.get_host_imprint() == digest
    assert records() == []


@pytest.mark.parametrize("position", range(3))
def test_hard_failure_marker_raises_after_one_error_record(monkeypatch, records, position):
    triple = ["BFEBFBFF000906EA", "S3Z9NB0K", "L1HF65E00X9"]
    triple[position] = ["CPU_GET_FAILED", "DISK_GET_FAILED", "BOARD_GET_FAILED"][position]
    set_triple(monkeypatch, tuple(triple))
    message = f"Failed to get hardware info: CPU={triple[0]}, Disk={triple[1]}, Board={triple[2]}"
    with pytest.raises(hi.HardwareCollectionError) as info:
        hi.get_host_imprint()
    assert str(info.value) == message
    assert records() == [("ERROR", message)]


def test_windows_disk_failure_end_to_end(machine, records):
    machine.system = "Windows"
    machine.tools = {
        ("wmic", "cpu", "get", "ProcessorId"): "ProcessorId\nBFEBFBFF000906EA\n",
        ("wmic", "baseboard", "get", "SerialNumber"): "SerialNumber\nL1HF65E00X9\n",
    }
    message = (
        "Failed to get hardware info: CPU=BFEBFBFF000906EA, Disk=DISK_GET_FAILED, Board=L1HF65E00X9"
    )
    with pytest.raises(hi.HardwareCollectionError, match=message):
        hi.get_host_imprint()
    assert records()[-1] == ("ERROR", message)
    assert hi.get_hardware_collection_status()["disk"] == {
        "value": "DISK_GET_FAILED",
        "failed": False,
        "unknown": False,
    }


def test_collection_status(monkeypatch):
    set_triple(monkeypatch, ("LINUX_Xeon_FAIL", "DISK_GET_FAILED", "LINUX_BOARD_UNKNOWN_FAIL"))
    status = hi.get_hardware_collection_status()
    assert status == {
        "cpu": {"value": "LINUX_Xeon_FAIL", "failed": True, "unknown": False},
        "disk": {"value": "DISK_GET_FAILED", "failed": False, "unknown": False},
        "motherboard": {"value": "LINUX_BOARD_UNKNOWN_FAIL", "failed": True, "unknown": True},
    }
    assert list(status) == ["cpu", "disk", "motherboard"]
    assert all(list(entry) == ["value", "failed", "unknown"] for entry in status.values())


@pytest.mark.parametrize(
    "triple, error",
    [
        (("a", "b"), unpacking_message(("a", "b"), 3)),
        (("a", "b", "c", "d"), unpacking_message(("a", "b", "c", "d"), 3)),
        (None, unpacking_message(None, 3)),
    ],
    ids=["two", "four", "None"],  # the messages vary with the interpreter's version
)
def test_malformed_triple_from_a_replaced_get_hardware_info(monkeypatch, triple, error):
    set_triple(monkeypatch, triple)
    for function in (hi.get_host_imprint, hi.get_hardware_collection_status):
        with pytest.raises((ValueError, TypeError), match=re.escape(error)):
            function()


class Marked(str):
    """A value whose own endswith answers for every suffix."""

    def endswith(self, suffix):
        return "marked"


def imprint_rule(triple):
    """get_host_imprint in plain Python, on whatever get_hardware_info returned."""
    cpu_serial, disk_id, motherboard_serial = triple
    for value in (cpu_serial, disk_id, motherboard_serial):
        if value.endswith("_GET_FAILED"):
            message = "Failed to get hardware info: CPU=" + cpu_serial + ", Disk=" + disk_id
            raise hi.HardwareCollectionError(message + ", Board=" + motherboard_serial)
    return hi.sha256_hash(cpu_serial + "_" + disk_id + "_" + motherboard_serial)


def status_rule(triple):
    """get_hardware_collection_status in plain Python."""
    keys = ("cpu", "disk", "motherboard")
    return {
        key: {
            "value": value,
            "failed": value.endswith("_FAIL"),
            "unknown": value.endswith("_UNKNOWN_FAIL"),
        }
        for key, value in zip(keys, triple, strict=True)
    }


@pytest.mark.parametrize(
    "triple",
    [
        ("a", 1, "c"),
        (b"a", "b", "c"),
        ("a", "b", None),
        ("X_GET_FAILED", 1, "c"),
        (Marked("a"), "b", "c"),
        ("a", Marked("b_FAIL"), "c"),
        (type("Text", (str,), {})("a_UNKNOWN_FAIL"), "b", "c"),
    ],
    ids=["int", "bytes", "None", "hard failure, int", "own endswith", "own endswith 2", "subclass"],
)
def test_triple_of_other_values_is_read_as_the_rule_reads_it(monkeypatch, triple):
    set_triple(monkeypatch, triple)
    assert outcome(hi.get_host_imprint) == outcome(lambda: imprint_rule(triple))
    assert outcome(hi.get_hardware_collection_status) == outcome(lambda: status_rule(triple))


def test_replaced_digest_result_is_the_fingerprint(monkeypatch):
    set_triple(monkeypatch, ("a", "b", "c"))
    monkeypatch.setattr(hi, "sha256_hash", lambda text: text.encode())
    assert hi.get_host_imprint() == b"a_b_c"


def test_check_hardware_change(monkeypatch):
    calls = []

    def imprint():
        calls.append(1)
        return "154082a1eeaae6762fb17dcdf48393de0355746b20df2820e21411b31cc322a8"

    monkeypatch.setattr(hi, "get_host_imprint", imprint)
    current = "154082a1eeaae6762fb17dcdf48393de0355746b20df2820e21411b31cc322a8"
    assert hi.check_hardware_change(current) is False
    assert hi.check_hardware_change(current.upper()) is True
    assert hi.check_hardware_change(current[:-1]) is True
    assert hi.check_hardware_change(stored_hash="other") is True
    assert len(calls) == 4


def test_check_hardware_change_empty_collects_nothing(machine):
    assert hi.check_hardware_change("") is True
    assert machine.system_calls == 0 and machine.runs == []


def test_check_hardware_change_lets_collection_error_through(monkeypatch):
    set_triple(monkeypatch, ("CPU_GET_FAILED", "d", "b"))
    with pytest.raises(hi.HardwareCollectionError):
        hi.check_hardware_change("154082a1")


@pytest.mark.parametrize(
    "call",
    [
        lambda: hi.check_hardware_change(None),
        lambda: hi.check_hardware_change(b"abc"),
        lambda: hi.check_hardware_change(type("S", (str,), {})("abc")),
        lambda: hi.check_hardware_change(),
        lambda: hi.check_hardware_change("a", "b"),
        lambda: hi.check_hardware_change(digest="a"),
        lambda: hi.get_host_imprint(1),
        lambda: hi.get_hardware_info(x=1),
        lambda: hi._get_cpu_serial_linux(None),
    ],
)
def test_wrong_arguments_raise_type_error_before_collecting(machine, call):
    with pytest.raises(TypeError) as info:
        call()
    assert not isinstance(info.value, hi.HardwareCollectionError)
    assert machine.system_calls == 0 and machine.runs == []


def test_check_hardware_change_type_error_names_the_parameter():
    with pytest.raises(TypeError, match="'stored_hash' must be str, not None"):
        hi.check_hardware_change(None)


def test_late_bound_digest_and_functions(monkeypatch):
    monkeypatch.setattr(hi, "get_cpu_serial", lambda: "A")
    monkeypatch.setattr(hi, "get_disk_id", lambda: "B")
    monkeypatch.setattr(hi, "get_motherboard_serial", lambda: "C")
    assert hi.get_hardware_info() == ("A", "B", "C")
    monkeypatch.setattr(hi, "sha256_hash", lambda text: f"<{text}>")
    assert hi.get_host_imprint() == "<A_B_C>"
    monkeypatch.setattr(hi, "get_hardware_info", lambda: ("X", "Y", "Z"))
    assert hi.get_host_imprint() == "<X_Y_Z>"


@pytest.mark.parametrize(
    "collector, record",
    [
        ("_get_cpu_serial_windows", "wmic command timeout, skipping"),
        ("_get_disk_id_linux", "Failed to get Linux root partition UUID: {timed_out}"),
        ("_get_disk_id_darwin", "Failed to get macOS boot disk UUID: {timed_out}"),
    ],
)
def test_a_hung_tool_is_cut_at_its_limit(machine, records, collector, record):
    """A real child process that never ends, under the limit the collector passed (scaled)."""
    hung = [sys.executable, "-c", "import time; time.sleep(60)"]
    limits = []

    def run_hung(args, **keywords):
        limits.append(keywords["timeout"])
        if len(limits) > 1:
            raise FileNotFoundError(2, "No such file or directory", args[0])
        scaled = dict(keywords, timeout=keywords["timeout"] / 50)
        return subprocess.check_output(hung, **scaled)

    machine.check_output = run_hung
    hi.subprocess.check_output = run_hung
    started = time.monotonic()
    getattr(hi, collector)()
    assert time.monotonic() - started < 5
    assert limits[0] in (5, 10)
    assert records()[0][1] == record.format(timed_out=timed_out(hung, limits[0] / 50))


# ---------------------------------------------------------------------------------------------
# Real tools: runs with the library's check_output happen in a session of their own, and a tool
# ended at its limit takes everything it started with it.

ALL_TOOLS = (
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
real_tools_only = pytest.mark.skipif(
    not sys.platform.startswith("linux"), reason="shell tools and /proc of a Linux machine"
)


def process_runs(pid: int) -> bool:
    """Whether the process runs (a zombie nobody reaped yet has ended)."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except (FileNotFoundError, ProcessLookupError):
        return False
    return stat.rsplit(")", 1)[1].split()[0] not in ("Z", "X")


class ToolBox:
    """A directory that is the whole PATH: only the tools written into it exist."""

    def __init__(self, directory: pathlib.Path) -> None:
        self.directory = directory
        self.sleep = shutil.which("sleep")
        self.started = directory / "started"  # "<tool pid> <child pid>" per hung tool

    def write(self, name: str, body: str) -> None:
        path = self.directory / name
        path.write_text(f"#!/bin/sh\n{body}\n")
        path.chmod(0o755)

    def hang(self, name: str) -> None:
        """A tool that starts a child, notes both, then hangs itself."""
        self.write(
            name,
            f'{self.sleep} 60 &\necho "$$ $!" >> "{self.started}"\nexec {self.sleep} 60',
        )

    def started_pids(self) -> list[int]:
        if not self.started.exists():
            return []
        return [int(pid) for line in self.started.read_text().splitlines() for pid in line.split()]


@pytest.fixture
def toolbox(tmp_path, monkeypatch):
    box = ToolBox(tmp_path)
    monkeypatch.setenv("PATH", str(tmp_path))
    # No kernel file exists: every Linux item goes through its tools.
    monkeypatch.setattr(
        hi,
        "os",
        types.SimpleNamespace(
            path=types.SimpleNamespace(exists=lambda path: False), killpg=os.killpg
        ),
    )
    yield box
    for pid in box.started_pids():  # a failed test leaves nothing running either
        if process_runs(pid):
            os.kill(pid, signal.SIGKILL)


def still_running(pids, grace=5.0):
    """The processes that still run once the kill had `grace` seconds to take effect."""
    deadline = time.monotonic() + grace
    while any(process_runs(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.01)
    return [pid for pid in pids if process_runs(pid)]


def quick_subprocess(box, interrupt=False):
    """The library's subprocess whose waits start only once the tool noted its child, and then
    are 50 times shorter (or interrupted at once): real processes, real process groups, and
    check_output itself, so that the layer runs tools its own way."""

    class QuickPopen(subprocess.Popen):
        def __init__(self, *args, **keywords):
            self.notes_before = len(box.started_pids())
            super().__init__(*args, **keywords)

        def communicate(self, input=None, timeout=None):
            deadline = time.monotonic() + 10
            while len(box.started_pids()) == self.notes_before and time.monotonic() < deadline:
                time.sleep(0.005)
            if interrupt:
                raise KeyboardInterrupt
            return super().communicate(input, timeout / 50)

    names = ("check_output", "PIPE", "STDOUT", "DEVNULL", "TimeoutExpired", "CalledProcessError")
    return types.SimpleNamespace(
        Popen=QuickPopen, **{name: getattr(subprocess, name) for name in names}
    )


HUNG_TRIPLES = {
    "Linux": (
        ("LINUX_UNKNOWN_FAIL", "LINUX_DISK_UNKNOWN_FAIL", "LINUX_BOARD_UNKNOWN_FAIL"),
        "Failed to get Linux root partition UUID: " + timed_out(FINDMNT, 0.2),
        3,
    ),
    "Darwin": (
        ("MAC_UNKNOWN_FAIL", "MAC_DISK_UNKNOWN_FAIL", "MAC_BOARD_UNKNOWN_FAIL"),
        "Failed to get macOS CPU serial: " + timed_out(IOREG, 0.2),
        6,
    ),
    "Windows": (
        ("CPU_GET_FAILED", "DISK_GET_FAILED", "BOARD_GET_FAILED"),
        "wmic command timeout, skipping",
        9,
    ),
}


@real_tools_only
@pytest.mark.parametrize("system", HUNG_TRIPLES)
def test_hung_tools_leave_no_process_behind(toolbox, monkeypatch, records, system):
    triple, first_record, tool_count = HUNG_TRIPLES[system]
    for tool in ALL_TOOLS:
        toolbox.hang(tool)
    ended_groups = []

    def killpg(pid, signal_number):
        ended_groups.append((pid, signal_number))
        os.killpg(pid, signal_number)

    hi.os.killpg = killpg
    monkeypatch.setattr(hi, "platform", types.SimpleNamespace(system=lambda: system))
    monkeypatch.setattr(hi, "subprocess", quick_subprocess(toolbox))
    assert hi.get_hardware_info() == triple
    started = toolbox.started_pids()
    assert len(started) == 2 * tool_count
    assert still_running(started) == []
    # Each tool led its own group: the group ended is the tool's, with the kill signal.
    assert ended_groups == [(pid, signal.SIGKILL) for pid in started[::2]]
    assert records()[0] == ("DEBUG", first_record)


@real_tools_only
def test_an_interrupt_while_waiting_ends_the_tool_group_too(toolbox, monkeypatch):
    toolbox.hang("findmnt")
    monkeypatch.setattr(hi, "subprocess", quick_subprocess(toolbox, interrupt=True))
    with pytest.raises(KeyboardInterrupt):
        hi._get_disk_id_linux()
    started = toolbox.started_pids()
    assert len(started) == 2 and still_running(started) == []


FINDMNT_LIST = list(FINDMNT)

# findmnt's script, and what the collector makes of check_output's outcome for it.
OWN_SESSION_RUNS = {
    "line endings normalised, standard error merged": "printf 'uuid-1\\r\\n'; printf 'note\\n' >&2",
    "non-zero exit after a value": "printf 'uuid-1\\n'; exit 3",
    "killed by a signal": "kill -9 $$",
    "missing program": None,
}


@real_tools_only
@pytest.mark.parametrize("case", OWN_SESSION_RUNS)
def test_own_session_runs_fail_and_read_as_check_output(toolbox, records, case):
    if OWN_SESSION_RUNS[case] is not None:
        toolbox.write("findmnt", OWN_SESSION_RUNS[case])
    # df prints its report and a warning that is not captured.
    toolbox.write("df", "printf 'Filesystem Size\\n/dev/x  1G /\\n'; printf 'warn\\n' >&2")
    reference = outcome(
        lambda: subprocess.check_output(
            FINDMNT_LIST, universal_newlines=True, stderr=subprocess.STDOUT, timeout=10
        )
    )
    value = hi._get_disk_id_linux()
    if isinstance(reference, str):
        assert value == reference.strip() and records() == []
    else:
        assert value == "LINUX_DISK_/dev/x  1G /_FAIL"
        assert records() == [("DEBUG", f"Failed to get Linux root partition UUID: {reference[1]}")]


def test_interrupt_is_not_swallowed_by_a_step(machine):
    machine.tools = {FINDMNT: KeyboardInterrupt()}
    with pytest.raises(KeyboardInterrupt):
        hi._get_disk_id_linux()


def test_open_falls_back_to_builtins(machine, monkeypatch, records):
    monkeypatch.delattr(hi, "open")
    machine.files = {CPUINFO: "unused"}
    with monkeypatch.context() as patch:
        patch.setattr("builtins.open", lambda path, mode="r": io.StringIO("serial : 7\n"))
        value = hi._get_cpu_serial_linux()
    assert value == "7"
    # Absent there too, the name fails each step as the interpreter's own lookup fails.
    undefined = interpreter_message(lambda: eval("open", {"__builtins__": {}}))
    with monkeypatch.context() as patch:
        patch.delattr("builtins.open")
        value = hi._get_cpu_serial_linux()
    assert value == "LINUX_UNKNOWN_FAIL"
    assert records() == [
        ("DEBUG", "Failed to read Linux CPU serial: " + undefined),
        ("DEBUG", "Failed to read Linux CPU model: " + undefined),
    ]


# ---------------------------------------------------------------------------------------------
# The module and this machine


def test_module_surface():
    assert hi.__doc__.startswith("硬件指纹采集与哈希模块")
    assert hi.logger is logging.getLogger(LOGGER)
    for name, doc in (
        ("HardwareCollectionError", "硬件信息采集异常"),
        ("HardwareChangeDetected", "检测到硬件变更"),
    ):
        error_class = getattr(hi, name)
        assert error_class.__bases__ == (Exception,)
        assert error_class.__doc__ == doc
        assert error_class.__module__ == LOGGER
    assert hi.sha256_hash.__module__ == "vyr.domain.crypto_layer.digest_kernel"
    assert (hi.platform, hi.subprocess, hi.plistlib) == (platform, subprocess, plistlib)


def test_a_fresh_import_works_on_its_own_namespace(monkeypatch):
    package = sys.modules["vyr.domain.crypto_layer"]
    monkeypatch.setattr(package, "host_imprint", hi)  # restored with sys.modules below
    monkeypatch.delitem(sys.modules, LOGGER)
    fresh = importlib.import_module(LOGGER)
    assert fresh is not hi and fresh.HardwareCollectionError is not hi.HardwareCollectionError
    monkeypatch.setattr(fresh, "get_hardware_info", lambda: ("A", "B", "C"))
    monkeypatch.setattr(hi, "get_hardware_info", lambda: ("X", "Y", "CPU_GET_FAILED"))
    assert fresh.get_host_imprint() == sha256("A_B_C")
    with pytest.raises(hi.HardwareCollectionError):
        hi.get_host_imprint()


@pytest.mark.parametrize(
    "name, title",
    [
        ("get_cpu_serial", "获取CPU序列号"),
        ("get_disk_id", "获取系统盘硬盘ID"),
        ("get_motherboard_serial", "获取主板序列号"),
        ("get_hardware_info", "获取完整硬件信息"),
        ("get_host_imprint", "获取硬件指纹哈希值"),
        ("check_hardware_change", "检查硬件是否发生变更"),
        ("get_hardware_collection_status", "获取硬件信息采集状态"),
        ("_get_cpu_serial_windows", "Windows系统获取CPU序列号"),
        ("_get_disk_id_windows", "Windows系统获取系统盘硬盘ID"),
        ("_get_motherboard_serial_windows", "Windows系统获取主板序列号"),
        ("_get_cpu_serial_darwin", "macOS系统获取CPU序列号"),
        ("_get_disk_id_darwin", "macOS系统获取启动盘UUID"),
        ("_get_motherboard_serial_darwin", "macOS系统获取主板序列号"),
        ("_get_cpu_serial_linux", "Linux系统获取CPU序列号"),
        ("_get_disk_id_linux", "Linux系统获取根分区UUID"),
        ("_get_motherboard_serial_linux", "Linux系统获取主板信息"),
    ],
)
def test_docstring_titles(name, title):
    doc = getattr(hi, name).__doc__
    assert doc.splitlines()[0] == title
    assert "功能" in doc and "出参" in doc


@pytest.mark.skipif(platform.system() != "Linux", reason="the real collectors of this machine")
def test_real_linux_collectors():
    triple = hi.get_hardware_info()
    assert len(triple) == 3 and all(type(value) is str and value for value in triple)
    assert triple[2].startswith("LINUX_BOARD_") and triple[2].endswith("_FAIL")
    fingerprint = hi.get_host_imprint()
    assert len(fingerprint) == 64 and set(fingerprint) <= HEX_DIGITS
    status = hi.get_hardware_collection_status()
    assert status["motherboard"]["failed"] is True
