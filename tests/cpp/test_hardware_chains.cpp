// The collector chains of the three platforms, run over a fake system: which tools and files each
// step reads, with which limits, what it makes of their text, and which records it writes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "vyr/hardware_chains.h"

namespace {

namespace hw = vyr::hardware;
using hw::Item;
using hw::LogLevel;
using hw::Platform;

// What a fake tool run or file read gives.
struct Outcome {
  enum class Kind { text, missing, timeout, exit_status, failure } kind = Kind::text;
  std::string text;
};

Outcome out(std::string text) { return {Outcome::Kind::text, std::move(text)}; }
const Outcome kMissing{Outcome::Kind::missing, {}};
const Outcome kTimeout{Outcome::Kind::timeout, {}};
const Outcome kExit{Outcome::Kind::exit_status, {}};
Outcome failing(std::string text) { return {Outcome::Kind::failure, std::move(text)}; }

class FakeFailure final : public hw::SystemFailure {
 public:
  FakeFailure(Outcome::Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  bool is_missing_program() const override { return kind_ == Outcome::Kind::missing; }
  bool is_timeout() const override { return kind_ == Outcome::Kind::timeout; }
  std::string text() const override { return text_; }

 private:
  Outcome::Kind kind_;
  std::string text_;
};

class FakeText final : public hw::SystemText {
 public:
  explicit FakeText(std::string text) : text_(std::move(text)) {}
  std::string_view utf8() const override { return text_; }

 private:
  std::string text_;
};

// Thrown by a system operation that must not end a step (an interrupt).
struct Interrupt {};

using Record = std::pair<LogLevel, std::string>;
Record debug(std::string text) { return {LogLevel::debug, std::move(text)}; }
Record error(std::string text) { return {LogLevel::error, std::move(text)}; }

// Tools by their argument line (arguments joined by one space), files by path. A missing tool
// is a missing program; a missing file does not exist.
class FakeSystem final : public hw::System {
 public:
  std::map<std::string, Outcome> tools;
  std::map<std::string, Outcome> files;
  std::vector<Record> records;
  std::vector<std::string> runs;  // "<argument line> | merged|apart | <seconds>"
  int lines_read = 0;
  bool interrupt_runs = false;

  // Failures of the run come back in the result, except those of its own kind, which are thrown:
  // the runner takes both ways.
  ToolResult run(const hw::Tool& tool) override {
    if (interrupt_runs) throw Interrupt{};
    std::string line;
    for (std::string_view argument : tool.arguments) {
      if (!line.empty()) line += ' ';
      line += argument;
    }
    runs.push_back(line + (tool.merge_errors ? " | merged | " : " | apart | ") +
                   std::to_string(tool.seconds));
    const auto found = tools.find(line);
    const Outcome outcome = found == tools.end() ? kMissing : found->second;
    const std::string program(tool.arguments[0]);
    const auto failed = [&](std::string text) {
      return ToolResult{nullptr, std::make_unique<FakeFailure>(outcome.kind, std::move(text))};
    };
    switch (outcome.kind) {
      case Outcome::Kind::text:
        return {std::make_unique<FakeText>(outcome.text), nullptr};
      case Outcome::Kind::missing:
        return failed("no such program: " + program);
      case Outcome::Kind::timeout:
        return failed(program + " timed out");
      case Outcome::Kind::exit_status:
        return failed(program + " exit status 1");
      case Outcome::Kind::failure:
        throw FakeFailure(outcome.kind, outcome.text);
    }
    return {};
  }

  bool exists(std::string_view path) override { return files.contains(std::string(path)); }

  void read_lines(std::string_view path,
                  const std::function<bool(std::string_view)>& visit) override {
    const std::string content = read(path);
    std::size_t start = 0;
    while (start < content.size()) {
      const std::size_t end = content.find('\n', start);
      const std::size_t next = end == std::string::npos ? content.size() : end + 1;
      ++lines_read;
      if (visit(std::string_view(content).substr(start, next - start))) return;
      start = next;
    }
  }

  std::unique_ptr<hw::SystemText> read_file(std::string_view path) override {
    return std::make_unique<FakeText>(read(path));
  }

  std::optional<std::string> search(std::string_view pattern, const hw::SystemText& text) override {
    std::smatch match;
    const std::string subject(text.utf8());
    if (!std::regex_search(subject, match, std::regex(std::string(pattern)))) return std::nullopt;
    return match[1].str();
  }

  // A fake property list: "plist" then "key=value" lines; anything else does not parse.
  std::optional<std::string> property_text(const hw::SystemText& document,
                                           std::string_view key) override {
    const std::string text(document.utf8());
    if (!text.starts_with("plist\n")) throw FakeFailure(Outcome::Kind::failure, "Invalid file");
    const std::string entry = "\n" + std::string(key) + "=";
    const std::size_t at = text.find(entry);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + entry.size();
    const std::string value = text.substr(start, text.find('\n', start) - start);
    if (value.empty()) return std::nullopt;
    return value;
  }

  void log(LogLevel level, std::string_view message) override {
    records.emplace_back(level, std::string(message));
  }

  // The interpreter words its own operations' failures; here they are named by what failed.
  std::string operation_failure_text(const vyr::Error& error) override {
    const vyr::Operation& operation = error.operation();
    if (operation.kind != vyr::Operation::Kind::list_index) return "unexpected operation";
    return "items[" + std::to_string(operation.number) + "] of " + std::to_string(operation.size);
  }

 private:
  std::string read(std::string_view path) {
    const Outcome& outcome = files.at(std::string(path));
    if (outcome.kind != Outcome::Kind::text) throw FakeFailure(outcome.kind, outcome.text);
    return outcome.text;
  }
};

std::string ps(std::string_view script) {
  return "powershell -NoProfile -Command " + std::string(script);
}

const std::string kCimCpu =
    ps("Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId");
const std::string kCimDisk =
    ps("Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty "
       "SerialNumber");
const std::string kCimBoard =
    ps("Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty SerialNumber");
const std::string kRegistrySystem =
    ps("(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name "
       "'SystemSerialNumber' -ErrorAction SilentlyContinue).SystemSerialNumber");
const std::string kRegistryBoard =
    ps("(Get-ItemProperty -Path 'HKLM:\\HARDWARE\\DESCRIPTION\\System\\BIOS' -Name "
       "'BaseboardSerialNumber' -ErrorAction SilentlyContinue).BaseboardSerialNumber");
const std::string kWmicCpu = "wmic cpu get ProcessorId";
const std::string kIoreg = "ioreg -a -c IOPlatformExpertDevice";
const std::string kCpuInfo = "/proc/cpuinfo";
const std::string kFstab = "/etc/fstab";
const std::string kBoardName = "/sys/class/dmi/id/board_name";

// ---------------------------------------------------------------------------------------------
// Every chain with nothing to read: the tools it tries, in order, with their limits, its records
// and its marker.

struct EmptyMachineCase {
  Platform platform;
  Item item;
  std::vector<std::string> runs;
  std::vector<Record> records;
  std::string marker;
};

std::vector<Record> windows_all_missing(const std::string& registry_prefix,
                                        const std::string& all_failed) {
  return {debug("wmic command not found, skipping"), debug("PowerShell not found, skipping"),
          debug(registry_prefix + "no such program: powershell"), error(all_failed)};
}

const EmptyMachineCase kEmptyMachines[] = {
    {Platform::windows,
     Item::cpu,
     {kWmicCpu + " | merged | 5", kCimCpu + " | merged | 10", kRegistrySystem + " | merged | 5"},
     windows_all_missing("Failed to read CPU serial from registry: ",
                         "Failed to get CPU serial number by all methods"),
     "CPU_GET_FAILED"},
    {Platform::windows,
     Item::disk,
     {"wmic diskdrive get SerialNumber | merged | 5", kCimDisk + " | merged | 10",
      kRegistrySystem + " | merged | 5"},
     windows_all_missing("Failed to read disk ID from registry: ",
                         "Failed to get disk ID by all methods"),
     "DISK_GET_FAILED"},
    {Platform::windows,
     Item::board,
     {"wmic baseboard get SerialNumber | merged | 5", kCimBoard + " | merged | 10",
      kRegistryBoard + " | merged | 5"},
     windows_all_missing("Failed to read motherboard serial from registry: ",
                         "Failed to get motherboard serial by all methods"),
     "BOARD_GET_FAILED"},
    {Platform::darwin,
     Item::cpu,
     {kIoreg + " | merged | 10", "sw_vers -productVersion | apart | 10"},
     {debug("Failed to get macOS CPU serial: no such program: ioreg"),
      debug("Failed to get macOS system version: no such program: sw_vers")},
     "MAC_UNKNOWN_FAIL"},
    {Platform::darwin,
     Item::disk,
     {"diskutil info / | merged | 10", "diskutil list | apart | 10"},
     {debug("Failed to get macOS boot disk UUID: no such program: diskutil"),
      debug("Failed to get macOS disk list: no such program: diskutil")},
     "MAC_DISK_UNKNOWN_FAIL"},
    {Platform::darwin,
     Item::board,
     {kIoreg + " | merged | 10", "sysctl hw.model | apart | 10"},
     {debug("Failed to get macOS motherboard serial: no such program: ioreg"),
      debug("Failed to get macOS system model: no such program: sysctl")},
     "MAC_BOARD_UNKNOWN_FAIL"},
    {Platform::linux_os, Item::cpu, {}, {}, "LINUX_UNKNOWN_FAIL"},
    {Platform::linux_os,
     Item::disk,
     {"findmnt -n -o UUID / | merged | 10", "df -h / | apart | 10"},
     {debug("Failed to get Linux root partition UUID: no such program: findmnt"),
      debug("Failed to get Linux disk info: no such program: df")},
     "LINUX_DISK_UNKNOWN_FAIL"},
    {Platform::linux_os,
     Item::board,
     {"dmidecode -t baseboard | merged | 10"},
     {debug("Failed to execute Linux dmidecode: no such program: dmidecode")},
     "LINUX_BOARD_UNKNOWN_FAIL"},
};

class EmptyMachine : public testing::TestWithParam<EmptyMachineCase> {};

TEST_P(EmptyMachine, TriesEveryToolThenGivesTheMarker) {
  const EmptyMachineCase& expected = GetParam();
  FakeSystem system;
  EXPECT_EQ(hw::collect(system, hw::chain(expected.platform, expected.item)), expected.marker);
  EXPECT_EQ(system.runs, expected.runs);
  EXPECT_EQ(system.records, expected.records);
}

INSTANTIATE_TEST_SUITE_P(AllChains, EmptyMachine, testing::ValuesIn(kEmptyMachines));

// ---------------------------------------------------------------------------------------------
// Scenarios: what each step makes of what it reads

struct Scenario {
  const char* name;
  Platform platform;
  Item item;
  std::map<std::string, Outcome> tools;
  std::map<std::string, Outcome> files;
  std::string expected;
  std::vector<Record> records;
};

void PrintTo(const Scenario& scenario, std::ostream* stream) { *stream << scenario.name; }

const std::string kDiskList =
    "/dev/disk0 (internal, physical):\n"
    "   #:                       TYPE NAME                    SIZE       IDENTIFIER\n"
    "   0:      GUID_partition_scheme                        *500.3 GB   disk0\n";

const Scenario kScenarios[] = {
    // Windows
    {"wmic first word after the header",
     Platform::windows,
     Item::cpu,
     {{kWmicCpu, out("ProcessorId  \n\nTo be filled\n")}},
     {},
     "To",
     {}},
    {"wmic no match, CIM value spanning lines",
     Platform::windows,
     Item::cpu,
     {{kWmicCpu, out("ERROR: Invalid class\n")}, {kCimCpu, out("\n A \nB\n")}},
     {},
     "A \nB",
     {debug("Windows CPU serial regex match failed")}},
    {"wmic timeout, CIM None, registry value",
     Platform::windows,
     Item::disk,
     {{"wmic diskdrive get SerialNumber", kTimeout},
      {kCimDisk, out(" None \n")},
      {kRegistrySystem, out("  SYS-1 \n")}},
     {},
     "REG_SYS-1",
     {debug("wmic command timeout, skipping")}},
    {"wmic exit, CIM timeout, registry timeout",
     Platform::windows,
     Item::board,
     {{"wmic baseboard get SerialNumber", kExit},
      {kCimBoard, kTimeout},
      {kRegistryBoard, kTimeout}},
     {},
     "BOARD_GET_FAILED",
     {debug("Failed to get Windows motherboard serial: wmic exit status 1"),
      debug("PowerShell command timeout, skipping"),
      debug("Failed to read motherboard serial from registry: powershell timed out"),
      error("Failed to get motherboard serial by all methods")}},
    {"CIM failure of its own, registry empty",
     Platform::windows,
     Item::cpu,
     {{kCimCpu, failing("access denied")}, {kRegistrySystem, out("")}},
     {},
     "CPU_GET_FAILED",
     {debug("wmic command not found, skipping"),
      debug("Failed to get CPU serial via PowerShell: access denied"),
      error("Failed to get CPU serial number by all methods")}},
    // macOS
    {"platform serial",
     Platform::darwin,
     Item::cpu,
     {{kIoreg, out("plist\nIOPlatformSerialNumber=C02XL0\n")}},
     {},
     "C02XL0",
     {}},
    {"platform serial empty, version blank",
     Platform::darwin,
     Item::cpu,
     {{kIoreg, out("plist\nIOPlatformSerialNumber=\n")}, {"sw_vers -productVersion", out("\n")}},
     {},
     "MAC__FAIL",
     {debug("macOS CPU serial from plist is empty")}},
    {"property list unreadable, version",
     Platform::darwin,
     Item::cpu,
     {{kIoreg, out("ioreg: error\n")}, {"sw_vers -productVersion", out(" 14.2.1\n")}},
     {},
     "MAC_14.2.1_FAIL",
     {debug("Failed to parse ioreg output: Invalid file")}},
    {"ioreg timeout, version timeout",
     Platform::darwin,
     Item::cpu,
     {{kIoreg, kTimeout}, {"sw_vers -productVersion", kTimeout}},
     {},
     "MAC_UNKNOWN_FAIL",
     {debug("Failed to get macOS CPU serial: ioreg timed out"),
      debug("Failed to get macOS system version: sw_vers timed out")}},
    {"boot volume UUID",
     Platform::darwin,
     Item::disk,
     {{"diskutil info /", out("   Volume Name: HD\n   Volume UUID:   1A2B-3C\n")}},
     {},
     "1A2B-3C",
     {}},
    {"no boot volume UUID: disk list excerpt with its line breaks",
     Platform::darwin,
     Item::disk,
     {{"diskutil info /", out("Could not find disk\n")}, {"diskutil list", out(kDiskList)}},
     {},
     "MAC_DISK_" + kDiskList.substr(0, 100) + "_FAIL",
     {debug("macOS boot disk UUID regex match failed")}},
    {"board: ioreg exit, model after the last colon",
     Platform::darwin,
     Item::board,
     {{kIoreg, kExit}, {"sysctl hw.model", out("a: hw.model:  Mac14,2 \n")}},
     {},
     "MAC_BOARD_Mac14,2_FAIL",
     {debug("Failed to get macOS motherboard serial: ioreg exit status 1")}},
    {"board: serial empty, model blank",
     Platform::darwin,
     Item::board,
     {{kIoreg, out("plist\n")}, {"sysctl hw.model", out("hw.model: \n")}},
     {},
     "MAC_BOARD_UNKNOWN_FAIL",
     {debug("macOS motherboard serial from plist is empty"), debug("macOS system model is empty")}},
    // Linux
    {"cpu serial after blank serial lines",
     Platform::linux_os,
     Item::cpu,
     {},
     {{kCpuInfo, out("Serial\t: wrong\nserial\t:\nserial : \t\nserial: 42 \nserial: 43\n")}},
     "42",
     {debug("Linux CPU serial is empty"), debug("Linux CPU serial is empty")}},
    {"cpu serial line without colon, model name",
     Platform::linux_os,
     Item::cpu,
     {},
     {{kCpuInfo, out("serialnumber\nmodel name\t:\nmodel name\t: Xeon\n")}},
     "LINUX_Xeon_FAIL",
     {debug("Failed to read Linux CPU serial: items[1] of 1"), debug("Linux CPU model is empty")}},
    {"cpuinfo unreadable",
     Platform::linux_os,
     Item::cpu,
     {},
     {{kCpuInfo, failing("Permission denied")}},
     "LINUX_UNKNOWN_FAIL",
     {debug("Failed to read Linux CPU serial: Permission denied"),
      debug("Failed to read Linux CPU model: Permission denied")}},
    {"findmnt UUID",
     Platform::linux_os,
     Item::disk,
     {{"findmnt -n -o UUID /", out(" 3e6b-11d1\n")}},
     {},
     "3e6b-11d1",
     {}},
    {"findmnt blank, fstab line mounting / with spaces",
     Platform::linux_os,
     Item::disk,
     {{"findmnt -n -o UUID /", out("\n")}},
     {{kFstab, out("# c\nUUID=aaaa\t/\text4\nUUID=bbbb /boot ext4\nUUID=cccc / ext4 0 1\n")}},
     "cccc",
     {debug("Linux root partition UUID is empty")}},
    {"findmnt exit, fstab blank UUID, df second line",
     Platform::linux_os,
     Item::disk,
     {{"findmnt -n -o UUID /", kExit},
      {"df -h /", out("\nFilesystem Size\n/dev/vda  252G  22% /\n\n")}},
     {{kFstab, out("UUID==x / ext4\nUUID=later / ext4\n")}},
     "LINUX_DISK_/dev/vda  252G  22% /_FAIL",
     {debug("Failed to get Linux root partition UUID: findmnt exit status 1"),
      debug("Failed to read Linux fstab: items[0] of 0")}},
    {"df single line",
     Platform::linux_os,
     Item::disk,
     {{"findmnt -n -o UUID /", out("")}, {"df -h /", out("Filesystem Size\n")}},
     {},
     "LINUX_DISK_UNKNOWN_FAIL",
     {debug("Linux root partition UUID is empty")}},
    {"board name",
     Platform::linux_os,
     Item::board,
     {},
     {{kBoardName, out("  PRIME B450M-A \n")}},
     "LINUX_BOARD_PRIME B450M-A_FAIL",
     {}},
    {"board name blank, dmidecode product name",
     Platform::linux_os,
     Item::board,
     {{"dmidecode -t baseboard", out("\tProduct Name: X570 AORUS \n\tProduct Name: 2\n")}},
     {{kBoardName, out("\n")}},
     "LINUX_BOARD_X570 AORUS_FAIL",
     {debug("Linux motherboard name is empty")}},
    {"board unreadable, product name blank",
     Platform::linux_os,
     Item::board,
     {{"dmidecode -t baseboard", out("Product Name: \n")}},
     {{kBoardName, failing("Permission denied")}},
     "LINUX_BOARD_UNKNOWN_FAIL",
     {debug("Failed to read Linux motherboard name: Permission denied"),
      debug("Linux dmidecode product name is empty")}},
    {"dmidecode without product name writes nothing",
     Platform::linux_os,
     Item::board,
     {{"dmidecode -t baseboard", out("# No SMBIOS nor DMI entry point found\n")}},
     {},
     "LINUX_BOARD_UNKNOWN_FAIL",
     {}},
};

class Chains : public testing::TestWithParam<Scenario> {};

TEST_P(Chains, ValueAndRecords) {
  const Scenario& scenario = GetParam();
  FakeSystem system;
  system.tools = scenario.tools;
  system.files = scenario.files;
  EXPECT_EQ(hw::collect(system, hw::chain(scenario.platform, scenario.item)), scenario.expected);
  EXPECT_EQ(system.records, scenario.records);
}

INSTANTIATE_TEST_SUITE_P(ThreePlatforms, Chains, testing::ValuesIn(kScenarios));

// ---------------------------------------------------------------------------------------------
// The runner

TEST(HardwareChains, EveryToolRunHasATimeLimit) {
  for (const Platform platform : {Platform::windows, Platform::darwin, Platform::linux_os}) {
    for (const Item item : {Item::cpu, Item::disk, Item::board}) {
      for (const hw::Step& step : hw::chain(platform, item).steps) {
        if (step.source != hw::Source::tool) continue;
        EXPECT_FALSE(step.tool.arguments.empty());
        EXPECT_GT(step.tool.seconds, 0) << step.tool.arguments[0];
      }
    }
  }
}

TEST(HardwareChains, AnInterruptLeavesEveryStep) {
  FakeSystem system;
  system.interrupt_runs = true;
  EXPECT_THROW(hw::collect(system, hw::chain(Platform::linux_os, Item::disk)), Interrupt);
  EXPECT_TRUE(system.records.empty());
}

TEST(HardwareChains, LinesAreReadOnlyUpToTheValue) {
  FakeSystem system;
  system.files[kCpuInfo] = out("processor : 0\nserial : 7\nmodel name : X\nflags : fpu\n");
  EXPECT_EQ(hw::collect(system, hw::chain(Platform::linux_os, Item::cpu)), "7");
  EXPECT_EQ(system.lines_read, 2);
}

TEST(HardwareChains, OtherSystems) {
  EXPECT_EQ(hw::unknown_system_value(Item::cpu, "FreeBSD"), "FreeBSD_UNKNOWN_FAIL");
  EXPECT_EQ(hw::unknown_system_value(Item::disk, ""), "_DISK_UNKNOWN_FAIL");
  EXPECT_EQ(hw::unknown_system_value(Item::board, "SunOS"), "SunOS_BOARD_UNKNOWN_FAIL");
  EXPECT_EQ(hw::unsupported_system_record("FreeBSD"), "Unsupported operating system: FreeBSD");
  std::vector<std::string_view> names;
  for (const hw::PlatformSystem& system : hw::kPlatformSystems) names.push_back(system.system_name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"Windows", "Darwin", "Linux"}));
}

}  // namespace
