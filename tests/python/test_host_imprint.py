"""Hardware fingerprint: collectors of the three platforms driven through stand-in operating
systems, the fingerprint, change detection and the collection status."""

import hashlib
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
from support import interpreter_message, load_vectors, outcome, unpacking_message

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
# The collectors of the three platforms: the scenario table the C++ chain tests read too

HARDWARE = load_vectors("hardware_scenarios.json")
TOOLS = HARDWARE["tools"]
TOOL_NAMES = {tuple(tool["args"]): name for name, tool in TOOLS.items()}
ITEM_NAMES = {"cpu": "cpu_serial", "disk": "disk_id", "board": "motherboard_serial"}


def tool_args(name: str) -> tuple:
    return tuple(TOOLS[name]["args"])


IOREG = tool_args("ioreg")
SW_VERS = tool_args("sw_vers")
DISKUTIL_LIST = tool_args("diskutil list")
SYSCTL = tool_args("sysctl")
FINDMNT = tool_args("findmnt")
DF = tool_args("df")
DMIDECODE = tool_args("dmidecode")
CPUINFO = "/proc/cpuinfo"
FSTAB = "/etc/fstab"
BOARD_NAME = "/sys/class/dmi/id/board_name"
PERMISSION = PermissionError(13, "Permission denied")
DF_REPORT = (
    "Filesystem      Size  Used Avail Use% Mounted on\n/dev/nvme0n1p2  468G  201G  244G  46% /\n"
)
DISK_LIST = (
    "/dev/disk0 (internal, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *500.3 GB   disk0\n"
)

MAC_DISK = "_get_disk_id_darwin"
MAC_BOARD = "_get_motherboard_serial_darwin"
LINUX_DISK = "_get_disk_id_linux"
LINUX_BOARD = "_get_motherboard_serial_linux"


def plist(root) -> str:
    return plistlib.dumps(root).decode("utf-8")


def expand(scenarios, item_fields):
    """The scenarios, one for each Windows item where a scenario names several, with each
    "{field}" replaced by that item's field."""
    for scenario in scenarios:
        if "items" not in scenario:
            yield scenario
            continue
        for item in scenario["items"]:
            fields = item_fields[item]

            def fill(value, fields=fields):
                if isinstance(value, str):
                    for key, text in fields.items():
                        value = value.replace("{" + key + "}", text)
                    return value
                if isinstance(value, list):
                    return [fill(part) for part in value]
                if isinstance(value, dict):
                    return {fill(key): fill(part) for key, part in value.items()}
                return value

            filled = fill({key: value for key, value in scenario.items() if key != "items"})
            yield {**filled, "item": item, "name": f"{scenario['name']} ({item})"}


SCENARIOS = list(expand(HARDWARE["scenarios"], HARDWARE["windows_items"]))


def tool_outcome(outcome):
    if isinstance(outcome, str):
        return outcome
    [(kind, value)] = outcome.items()
    if kind == "timeout":
        return TIMEOUT
    if kind == "exit":
        return Exit(value)
    if kind == "failure":
        return RuntimeError(value)
    assert kind == "plist", kind
    return plist(value)


def file_content(content):
    return content if isinstance(content, str) else PERMISSION


def failure_text(kind, *details) -> str:
    """The text the running interpreter gives for a failure the table names."""
    if kind == "missing":
        return not_found(tool_args(details[0])[0])
    if kind == "timeout":
        return timed_out(tool_args(details[0]), TOOLS[details[0]]["seconds"])
    if kind == "exit":
        return exited(tool_args(details[0]))
    if kind == "denied":
        return str(PERMISSION)
    if kind == "no_second_field":
        return interpreter_message(lambda: "serialnumber".split(":")[1])
    if kind == "root_not_a_mapping":
        return interpreter_message(lambda: [].get)
    assert kind == "not_a_property_list", kind
    return interpreter_message(lambda: plistlib.loads(details[0].encode()))


def expected_records(scenario):
    return [
        (level.upper(), text + (failure_text(*failure[0]) if failure else ""))
        for level, text, *failure in scenario["records"]
    ]


@pytest.mark.parametrize(
    "scenario",
    SCENARIOS,
    ids=[f"{scenario['system']} {scenario['item']}: {scenario['name']}" for scenario in SCENARIOS],
)
def test_collectors(machine, records, scenario):
    machine.system = scenario["system"]
    machine.tools = {
        tool_args(name): tool_outcome(outcome) for name, outcome in scenario["tools"].items()
    }
    machine.files = {
        path: file_content(content) for path, content in scenario.get("files", {}).items()
    }
    collector = f"_get_{ITEM_NAMES[scenario['item']]}_{scenario['system'].lower()}"
    assert getattr(hi, collector)() == scenario["value"]
    assert records() == expected_records(scenario)
    # Every run is a tool of the table, with its time limit and its handling of standard error.
    ran = []
    for args, keywords in machine.runs:
        tool = TOOLS[TOOL_NAMES[args]]
        expected = {"universal_newlines": True, "timeout": tool["seconds"]}
        if tool["merged"]:
            expected["stderr"] = subprocess.STDOUT
        assert keywords == expected, args
        ran.append(TOOL_NAMES[args])
    if "runs" in scenario:
        assert ran == scenario["runs"]


# A stand-in check_output may hand back something that is not text.
@pytest.mark.parametrize("item", HARDWARE["windows_items"])
def test_windows_tool_output_that_is_not_text(machine, records, item):
    fields = HARDWARE["windows_items"][item]
    machine.tools = {tool_args(fields["wmic"]): b"ProcessorId X", tool_args(fields["cim"]): "PS"}
    assert getattr(hi, f"_get_{ITEM_NAMES[item]}_windows")() == "PS"
    message = fields["wmic_prefix"] + "check_output() output must be str, not bytes"
    assert records() == [("DEBUG", message)]


def test_macos_serial_that_is_not_text(machine, records):
    machine.tools = {IOREG: plist({"IOPlatformSerialNumber": b"C02"}), SW_VERS: "14.0"}
    assert hi._get_cpu_serial_darwin() == "MAC_14.0_FAIL"
    message = "Failed to parse ioreg output: IOPlatformSerialNumber must be str, not bytes"
    assert records() == [("DEBUG", message)]


def test_windows_registry_gives_the_same_cpu_serial_and_disk_id(machine):
    machine.tools = {tool_args("registry system"): "VMware-56 4d\n"}
    assert hi._get_cpu_serial_windows() == hi._get_disk_id_windows() == "REG_VMware-56 4d"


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


def test_linux_cpuinfo_is_read_only_up_to_the_value(machine):
    machine.files = {CPUINFO: "serial : 1\n" + "x\n" * 10}
    assert hi._get_cpu_serial_linux() == "1"
    assert len(machine.opened) == 1 and machine.opened[0].closed


def test_linux_files_are_closed_when_a_step_fails(machine):
    machine.files = {CPUINFO: "serial\n"}
    assert hi._get_cpu_serial_linux() == "LINUX_UNKNOWN_FAIL"
    assert len(machine.opened) == 2 and all(file.closed for file in machine.opened)


def test_linux_disk_fallback_follows_the_file_system_not_its_usage(machine):
    machine.tools = {DF: DF_REPORT}
    before = hi.get_host_imprint()
    machine.tools = {DF: DF_REPORT.replace("201G  244G  46%", "206G  239G  47%")}
    assert hi.get_host_imprint() == before
    machine.tools = {DF: DF_REPORT.replace("nvme0n1p2", "nvme1n1p2")}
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
    fields = df_report.strip().split("\n", 1)[1].split()
    assert hi._get_disk_id_linux() == f"LINUX_DISK_{fields[0]} {fields[-1]}_FAIL"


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
        assert value == "LINUX_DISK_/dev/x /_FAIL"
        assert records() == [("DEBUG", f"Failed to get Linux root partition UUID: {reference[1]}")]


@real_tools_only
def test_disk_id_from_df_holds_still_as_the_disk_fills(toolbox):
    # No findmnt and no fstab, as in most containers: the disk id comes from df's report, and the
    # first user's password and the environment cipher derive from it.
    triples = []
    for usage in ("201G  244G  46%", "206G  239G  47%"):
        toolbox.write(
            "df",
            "printf '%s\\n' 'Filesystem      Size  Used Avail Use% Mounted on' "
            f"'/dev/nvme0n1p2  468G  {usage} /'",
        )
        triples.append(hi.get_hardware_info())
    assert triples[0][1] == "LINUX_DISK_/dev/nvme0n1p2 /_FAIL"
    assert triples[0] == triples[1]


def test_check_output_stood_in_on_the_library_itself_is_called(monkeypatch, records):
    # The module holds the real subprocess; a caller replaced its check_output there.
    runs = []

    def check_output(args, **keywords):
        runs.append((args, keywords))
        return "uuid-1\n"

    monkeypatch.setattr(subprocess, "check_output", check_output)
    assert hi.subprocess is subprocess
    assert hi._get_disk_id_linux() == "uuid-1"
    keywords = {"universal_newlines": True, "stderr": subprocess.STDOUT, "timeout": 10}
    assert runs == [(list(FINDMNT), keywords)]
    assert records() == []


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
    assert hi.logger is logging.getLogger(LOGGER)
    assert hi.sha256_hash.__module__ == "vyr.domain.crypto_layer.digest_kernel"
    assert (hi.platform, hi.subprocess, hi.plistlib) == (platform, subprocess, plistlib)


@pytest.mark.skipif(platform.system() != "Linux", reason="the real collectors of this machine")
def test_real_linux_collectors():
    triple = hi.get_hardware_info()
    assert len(triple) == 3 and all(type(value) is str and value for value in triple)
    assert triple[2].startswith("LINUX_BOARD_") and triple[2].endswith("_FAIL")
    fingerprint = hi.get_host_imprint()
    assert len(fingerprint) == 64 and set(fingerprint) <= HEX_DIGITS
    status = hi.get_hardware_collection_status()
    assert status["motherboard"]["failed"] is True
