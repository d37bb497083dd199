#include "vyr/hardware_chains.h"

#include <array>
#include <new>
#include <stdexcept>
#include <utility>

#include "vyr/errors.h"
#include "vyr/hardware.h"

namespace vyr::hardware {
namespace {

// Windows tools: a missing program and a time-out have records of their own.
constexpr int kWmicSeconds = 5;
constexpr int kCimQuerySeconds = 10;
constexpr int kRegistrySeconds = 5;
// macOS and Linux tools get a limit too: a tool that never ends would otherwise block every
// caller of the public functions.
constexpr int kToolSeconds = 10;

constexpr std::string_view kWmicMissing = "wmic command not found, skipping";
constexpr std::string_view kWmicTimeout = "wmic command timeout, skipping";
constexpr std::string_view kPowerShellMissing = "PowerShell not found, skipping";
constexpr std::string_view kPowerShellTimeout = "PowerShell command timeout, skipping";

// A step written as a sentence: where it reads, then how, what an empty reading logs and how
// the value is formatted.
struct StepText {
  Step step;
  constexpr StepText parse(Parser parser, std::string_view pattern = {}) const {
    StepText next = *this;
    next.step.parser = parser;
    next.step.pattern = pattern;
    return next;
  }
  constexpr StepText on_empty(std::string_view record) const {
    StepText next = *this;
    next.step.empty_record = record;
    return next;
  }
  constexpr StepText on_missing_or_timeout(std::string_view missing,
                                           std::string_view timeout) const {
    StepText next = *this;
    next.step.missing_record = missing;
    next.step.timeout_record = timeout;
    return next;
  }
  constexpr StepText on_parse_failure(std::string_view prefix) const {
    StepText next = *this;
    next.step.parse_failure_prefix = prefix;
    return next;
  }
  constexpr StepText format(std::string_view prefix, std::string_view suffix = {}) const {
    StepText next = *this;
    next.step.result_prefix = prefix;
    next.step.result_suffix = suffix;
    return next;
  }
  constexpr operator Step() const { return step; }  // NOLINT: the table's element type
};

enum class Errors { apart, merged };

constexpr StepText run(std::span<const std::string_view> arguments, Errors errors, int seconds,
                       std::string_view failure_prefix) {
  StepText text{};
  text.step.source = Source::tool;
  text.step.tool = Tool{arguments, errors == Errors::merged, seconds};
  text.step.failure_prefix = failure_prefix;
  return text;
}

constexpr StepText read(Source source, std::string_view path, std::string_view failure_prefix) {
  StepText text{};
  text.step.source = source;
  text.step.path = path;
  text.step.failure_prefix = failure_prefix;
  return text;
}

// ---------------------------------------------------------------------------------------------
// Windows: wmic, then a CIM query through PowerShell, then the registry ("REG_" + value)

constexpr std::string_view kWmicCpu[] = {"wmic", "cpu", "get", "ProcessorId"};
constexpr std::string_view kWmicDisk[] = {"wmic", "diskdrive", "get", "SerialNumber"};
constexpr std::string_view kWmicBoard[] = {"wmic", "baseboard", "get", "SerialNumber"};
constexpr std::string_view kCimCpu[] = {
    "powershell", "-NoProfile", "-Command",
    "Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId"};
constexpr std::string_view kCimDisk[] = {
    "powershell", "-NoProfile", "-Command",
    "Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty "
    "SerialNumber"};
constexpr std::string_view kCimBoard[] = {
    "powershell", "-NoProfile", "-Command",
    "Get-CimInstance -ClassName Win32_BaseBoard | Select-Object -ExpandProperty SerialNumber"};
// The CPU and the disk item both read the BIOS system serial: not a disk value.
constexpr std::string_view kRegistrySystemSerial[] = {
    "powershell", "-NoProfile", "-Command",
    R"((Get-ItemProperty -Path 'HKLM:\HARDWARE\DESCRIPTION\System\BIOS' -Name )"
    R"('SystemSerialNumber' -ErrorAction SilentlyContinue).SystemSerialNumber)"};
constexpr std::string_view kRegistryBoardSerial[] = {
    "powershell", "-NoProfile", "-Command",
    R"((Get-ItemProperty -Path 'HKLM:\HARDWARE\DESCRIPTION\System\BIOS' -Name )"
    R"('BaseboardSerialNumber' -ErrorAction SilentlyContinue).BaseboardSerialNumber)"};

struct WindowsItem {
  std::span<const std::string_view> wmic;
  std::string_view pattern;
  std::string_view no_match_record;
  std::string_view wmic_prefix;
  std::span<const std::string_view> cim;
  std::string_view cim_prefix;
  std::span<const std::string_view> registry;
  std::string_view registry_prefix;
};

// The first word after the column header is the wmic value, as read (a placeholder text of the
// firmware included); PowerShell prints "None" for a missing value.
constexpr std::array<Step, 3> windows_steps(const WindowsItem& item) {
  return {
      run(item.wmic, Errors::merged, kWmicSeconds, item.wmic_prefix)
          .parse(Parser::pattern_group, item.pattern)
          .on_empty(item.no_match_record)
          .on_missing_or_timeout(kWmicMissing, kWmicTimeout),
      run(item.cim, Errors::merged, kCimQuerySeconds, item.cim_prefix)
          .parse(Parser::present_value)
          .on_missing_or_timeout(kPowerShellMissing, kPowerShellTimeout),
      run(item.registry, Errors::merged, kRegistrySeconds, item.registry_prefix)
          .parse(Parser::present_value)
          .format("REG_"),
  };
}

constexpr auto kWindowsCpuSteps = windows_steps({
    kWmicCpu,
    R"(ProcessorId\s+(\S+))",
    "Windows CPU serial regex match failed",
    "Failed to get Windows CPU serial: ",
    kCimCpu,
    "Failed to get CPU serial via PowerShell: ",
    kRegistrySystemSerial,
    "Failed to read CPU serial from registry: ",
});
constexpr auto kWindowsDiskSteps = windows_steps({
    kWmicDisk,
    R"(SerialNumber\s+(\S+))",
    "Windows disk ID regex match failed",
    "Failed to get Windows disk ID: ",
    kCimDisk,
    "Failed to get disk ID via PowerShell: ",
    kRegistrySystemSerial,
    "Failed to read disk ID from registry: ",
});
constexpr auto kWindowsBoardSteps = windows_steps({
    kWmicBoard,
    R"(SerialNumber\s+(\S+))",
    "Windows motherboard serial regex match failed",
    "Failed to get Windows motherboard serial: ",
    kCimBoard,
    "Failed to get motherboard serial via PowerShell: ",
    kRegistryBoardSerial,
    "Failed to read motherboard serial from registry: ",
});

// ---------------------------------------------------------------------------------------------
// macOS: the real value, else a fallback value from a second tool, else a marker

constexpr std::string_view kIoreg[] = {"ioreg", "-a", "-c", "IOPlatformExpertDevice"};
constexpr std::string_view kSwVers[] = {"sw_vers", "-productVersion"};
constexpr std::string_view kDiskutilInfo[] = {"diskutil", "info", "/"};
constexpr std::string_view kDiskutilList[] = {"diskutil", "list"};
constexpr std::string_view kSysctlModel[] = {"sysctl", "hw.model"};

// The platform serial number serves both the CPU and the motherboard item. Running ioreg and
// reading its property list fail with records of their own.
constexpr Step platform_serial(std::string_view failure_prefix, std::string_view empty_record) {
  return run(kIoreg, Errors::merged, kToolSeconds, failure_prefix)
      .parse(Parser::property_list, "IOPlatformSerialNumber")
      .on_empty(empty_record)
      .on_parse_failure("Failed to parse ioreg output: ");
}

constexpr Step kDarwinCpuSteps[] = {
    platform_serial("Failed to get macOS CPU serial: ", "macOS CPU serial from plist is empty"),
    // No test for an empty version: it gives "MAC__FAIL".
    run(kSwVers, Errors::apart, kToolSeconds, "Failed to get macOS system version: ")
        .parse(Parser::stripped_always)
        .format("MAC_", "_FAIL"),
};

constexpr Step kDarwinDiskSteps[] = {
    run(kDiskutilInfo, Errors::merged, kToolSeconds, "Failed to get macOS boot disk UUID: ")
        .parse(Parser::pattern_group, R"(Volume UUID:\s+(\S+))")
        .on_empty("macOS boot disk UUID regex match failed"),
    // The excerpt keeps its line breaks and spacing: attaching a disk changes it.
    run(kDiskutilList, Errors::apart, kToolSeconds, "Failed to get macOS disk list: ")
        .parse(Parser::head)
        .format("MAC_DISK_", "_FAIL"),
};

constexpr Step kDarwinBoardSteps[] = {
    platform_serial("Failed to get macOS motherboard serial: ",
                    "macOS motherboard serial from plist is empty"),
    run(kSysctlModel, Errors::apart, kToolSeconds, "Failed to get macOS system model: ")
        .parse(Parser::after_last_colon)
        .on_empty("macOS system model is empty")
        .format("MAC_BOARD_", "_FAIL"),
};

// ---------------------------------------------------------------------------------------------
// Linux: kernel files and system tools, ending in a fallback value or a marker

constexpr std::string_view kCpuInfo = "/proc/cpuinfo";
constexpr std::string_view kFindmnt[] = {"findmnt", "-n", "-o", "UUID", "/"};
constexpr std::string_view kDf[] = {"df", "-h", "/"};
constexpr std::string_view kDmidecode[] = {"dmidecode", "-t", "baseboard"};

constexpr Step kLinuxCpuSteps[] = {
    // "serial" in lower case at the very start of a line: "Serial" does not qualify.
    read(Source::file_lines, kCpuInfo, "Failed to read Linux CPU serial: ")
        .parse(Parser::line_field, "serial")
        .on_empty("Linux CPU serial is empty"),
    read(Source::file_lines, kCpuInfo, "Failed to read Linux CPU model: ")
        .parse(Parser::line_field, "model name")
        .on_empty("Linux CPU model is empty")
        .format("LINUX_", "_FAIL"),
};

constexpr Step kLinuxDiskSteps[] = {
    run(kFindmnt, Errors::merged, kToolSeconds, "Failed to get Linux root partition UUID: ")
        .parse(Parser::stripped)
        .on_empty("Linux root partition UUID is empty"),
    read(Source::file_lines, "/etc/fstab", "Failed to read Linux fstab: ")
        .parse(Parser::fstab_root_uuid),
    // Only the file system and the mount point: the usage figures between them change as the
    // disk fills, and the first user's password and the environment cipher derive from this id.
    run(kDf, Errors::apart, kToolSeconds, "Failed to get Linux disk info: ")
        .parse(Parser::df_stable_fields)
        .format("LINUX_DISK_", "_FAIL"),
};

// A board serial cannot be read reliably on Linux: the board name is the best value, and it is
// a fallback value.
constexpr Step kLinuxBoardSteps[] = {
    read(Source::file, "/sys/class/dmi/id/board_name", "Failed to read Linux motherboard name: ")
        .parse(Parser::stripped)
        .on_empty("Linux motherboard name is empty")
        .format("LINUX_BOARD_", "_FAIL"),
    run(kDmidecode, Errors::merged, kToolSeconds, "Failed to execute Linux dmidecode: ")
        .parse(Parser::pattern_group_stripped, R"(Product Name:\s*(.+))")
        .on_empty("Linux dmidecode product name is empty")
        .format("LINUX_BOARD_", "_FAIL"),
};

// Indexed by Platform, then Item.
const Chain kChains[3][3] = {
    {
        {kWindowsCpuSteps, "Failed to get CPU serial number by all methods", "CPU_GET_FAILED"},
        {kWindowsDiskSteps, "Failed to get disk ID by all methods", "DISK_GET_FAILED"},
        {kWindowsBoardSteps, "Failed to get motherboard serial by all methods", "BOARD_GET_FAILED"},
    },
    {
        {kDarwinCpuSteps, "", "MAC_UNKNOWN_FAIL"},
        {kDarwinDiskSteps, "", "MAC_DISK_UNKNOWN_FAIL"},
        {kDarwinBoardSteps, "", "MAC_BOARD_UNKNOWN_FAIL"},
    },
    {
        {kLinuxCpuSteps, "", "LINUX_UNKNOWN_FAIL"},
        {kLinuxDiskSteps, "", "LINUX_DISK_UNKNOWN_FAIL"},
        {kLinuxBoardSteps, "", "LINUX_BOARD_UNKNOWN_FAIL"},
    },
};

// ---------------------------------------------------------------------------------------------
// The runner

// What a parser made of its source.
struct Reading {
  enum class Kind { value, empty, nothing } kind = Kind::nothing;
  std::string value;
};

Reading value_of(std::string_view text) { return {Reading::Kind::value, std::string(text)}; }
Reading empty_reading() { return {Reading::Kind::empty, {}}; }
Reading value_unless_blank(std::string_view text) {
  return text.empty() ? empty_reading() : value_of(text);
}

Reading parse_output(System& system, const Step& step, const SystemText& output) {
  const std::string_view text = output.utf8();
  switch (step.parser) {
    case Parser::pattern_group: {
      std::optional<std::string> group = system.search(step.pattern, output);
      return group ? Reading{Reading::Kind::value, std::move(*group)} : empty_reading();
    }
    case Parser::pattern_group_stripped: {
      const std::optional<std::string> group = system.search(step.pattern, output);
      if (!group) return {};
      return value_unless_blank(text::strip(*group));
    }
    case Parser::present_value: {
      const std::optional<std::string_view> value = present_value(text);
      return value ? value_of(*value) : Reading{};
    }
    case Parser::stripped:
      return value_unless_blank(text::strip(text));
    case Parser::stripped_always:
      return value_of(text::strip(text));
    case Parser::head:
      return {Reading::Kind::value, hardware::head(text, kHeadCodePoints)};
    case Parser::after_last_colon:
      return value_unless_blank(hardware::after_last_colon(text));
    case Parser::df_stable_fields: {
      std::optional<std::string> fields = hardware::df_file_system_and_mount(text);
      return fields ? Reading{Reading::Kind::value, std::move(*fields)} : Reading{};
    }
    case Parser::property_list: {
      std::optional<std::string> value = system.property_text(output, step.pattern);
      return value ? Reading{Reading::Kind::value, std::move(*value)} : empty_reading();
    }
    case Parser::line_field:
    case Parser::fstab_root_uuid:
      break;
  }
  throw std::logic_error("a line parser reads a whole text");
}

// The value of the first line that yields one; line_field writes the empty record itself, once
// for each blank field.
Reading parse_lines(System& system, const Step& step) {
  Reading reading;
  system.read_lines(step.path, [&](std::string_view line) {
    if (step.parser == Parser::fstab_root_uuid) {
      const std::optional<std::string_view> uuid = fstab_root_uuid(line);
      if (!uuid) return false;
      reading = value_of(*uuid);
      return true;
    }
    if (!line.starts_with(step.pattern)) return false;
    const std::string_view field = colon_field(line);
    if (field.empty()) {
      system.log(LogLevel::debug, step.empty_record);
      return false;
    }
    reading = value_of(field);
    return true;
  });
  return reading;
}

// The step's value; an empty reading writes the step's empty record.
std::optional<std::string> settle(System& system, const Step& step, Reading reading) {
  if (reading.kind == Reading::Kind::value) return std::move(reading.value);
  if (reading.kind == Reading::Kind::empty && !step.empty_record.empty()) {
    system.log(LogLevel::debug, step.empty_record);
  }
  return std::nullopt;
}

std::string with_prefix(std::string_view prefix, std::string_view text) {
  std::string record(prefix);
  record.append(text);
  return record;
}

// The text of the failure being handled, as the interpreter shows the same fault: a failure of
// one of the interpreter's operations is worded by the system. Call only from inside a handler.
std::string failure_text(System& system, const SystemFailure* failure) {
  if (failure != nullptr) return failure->text();
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return {};  // str(MemoryError())
  } catch (const Error& error) {
    if (error.operation().kind != Operation::Kind::none)
      return system.operation_failure_text(error);
    return error.what();
  } catch (const std::exception& error) {
    return error.what();
  }
}

// What a step's body gives: a value, nothing, or a failure the system reported without throwing.
struct StepOutcome {
  std::optional<std::string> value;
  std::unique_ptr<SystemFailure> failure;
};

// Runs `body` as a guarded step: a failure it reports, a SystemFailure, a std::exception or an
// exception the system claims ends the step with the one debug record `describe` gives; other
// exceptions pass through, and so does a failure of writing the record.
template <class Body, class Describe>
std::optional<std::string> guarded(System& system, Body&& body, Describe&& describe) {
  std::string record;
  std::unique_ptr<SystemFailure> reported;
  try {
    StepOutcome outcome = body();
    if (!outcome.failure) return std::move(outcome.value);
    reported = std::move(outcome.failure);
  } catch (const SystemFailure& failure) {
    record = describe(&failure);
  } catch (const std::exception&) {
    record = describe(nullptr);
  } catch (...) {
    reported = system.handled_failure();
    if (!reported) throw;
  }
  if (reported) record = describe(reported.get());
  system.log(LogLevel::debug, record);
  return std::nullopt;
}

// The step's record of a failure: Windows tool steps tell a missing program and a time-out
// apart, in this order; everything else is prefix + text.
std::string failure_record(System& system, const Step& step, const SystemFailure* failure) {
  if (failure != nullptr && !step.missing_record.empty() && failure->is_missing_program()) {
    return std::string(step.missing_record);
  }
  if (failure != nullptr && !step.timeout_record.empty() && failure->is_timeout()) {
    return std::string(step.timeout_record);
  }
  return with_prefix(step.failure_prefix, failure_text(system, failure));
}

StepOutcome read_step(System& system, const Step& step) {
  switch (step.source) {
    case Source::tool: {
      System::ToolResult run = system.run(step.tool);
      if (run.failure) return {std::nullopt, std::move(run.failure)};
      const SystemText& output = *run.output;
      if (step.parse_failure_prefix.empty()) {
        return {settle(system, step, parse_output(system, step, output)), nullptr};
      }
      return {guarded(
                  system,
                  [&] {
                    return StepOutcome{settle(system, step, parse_output(system, step, output)),
                                       nullptr};
                  },
                  [&](const SystemFailure* failure) {
                    return with_prefix(step.parse_failure_prefix, failure_text(system, failure));
                  }),
              nullptr};
    }
    case Source::file: {
      if (!system.exists(step.path)) return {};
      const std::unique_ptr<SystemText> content = system.read_file(step.path);
      if (!content) return {};
      return {settle(system, step, parse_output(system, step, *content)), nullptr};
    }
    case Source::file_lines:
      if (!system.exists(step.path)) return {};
      return {settle(system, step, parse_lines(system, step)), nullptr};
  }
  return {};
}

}  // namespace

std::string unknown_system_value(Item item, std::string_view system_name) {
  constexpr std::string_view kSuffixes[] = {"_UNKNOWN_FAIL", "_DISK_UNKNOWN_FAIL",
                                            "_BOARD_UNKNOWN_FAIL"};
  return std::string(system_name).append(kSuffixes[static_cast<int>(item)]);
}

std::string unsupported_system_record(std::string_view system_name) {
  return with_prefix("Unsupported operating system: ", system_name);
}

const Chain& chain(Platform platform, Item item) {
  return kChains[static_cast<int>(platform)][static_cast<int>(item)];
}

std::string collect(System& system, const Chain& chain) {
  for (const Step& step : chain.steps) {
    const std::optional<std::string> value = guarded(
        system, [&] { return read_step(system, step); },
        [&](const SystemFailure* failure) { return failure_record(system, step, failure); });
    if (value) {
      std::string result(step.result_prefix);
      result.append(*value).append(step.result_suffix);
      return result;
    }
  }
  if (!chain.all_failed_record.empty()) system.log(LogLevel::error, chain.all_failed_record);
  return std::string(chain.marker);
}

}  // namespace vyr::hardware
