// The collector chains of the three platforms, run over a fake system: which tools and files each
// step reads, with which limits, what it makes of their text, and which records it writes. The
// scenarios are the table the Python tests run through the module too.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vectors.h"
#include "vyr/hardware_chains.h"

namespace {

namespace hw = vyr::hardware;
using hw::Item;
using hw::LogLevel;
using hw::Platform;

// What a fake tool run or file read gives.
struct Outcome {
  // failure is thrown from run, while missing, timeout and exit_status come back inside the
  // result.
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
  // Only the missing and timeout kinds answer true here; exit_status and failure answer neither,
  // so the runner treats them as other failures.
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

// A tool run as the system was asked for it.
struct ToolRun {
  std::string line;  // the arguments joined by one space
  // Whether standard error was merged into the output.
  bool merged;
  // The time limit asked for, in seconds.
  int seconds;
};

// The texts the fake gives where the Python tests take the interpreter's.
constexpr std::string_view kListIndexOutOfRange = "list index out of range";  // the fake's own
constexpr std::string_view kNotAPropertyList = "Invalid file";
constexpr std::string_view kNotAMapping = "not a mapping";
constexpr std::string_view kDenied = "Permission denied";

// Tools by their argument line (arguments joined by one space), files by path. A missing tool
// is a missing program; a missing file does not exist.
class FakeSystem final : public hw::System {
 public:
  // Keyed by argument line; a line absent from the map runs as a missing program.
  std::map<std::string, Outcome> tools;
  // Keyed by path; exists is true only for listed paths, and reading an unlisted one throws
  // std::out_of_range from map::at.
  std::map<std::string, Outcome> files;
  std::vector<Record> records;
  std::vector<ToolRun> runs;
  // Counts the lines handed to read_lines visitors, to show that reading stops at the value.
  int lines_read = 0;
  // Makes every run throw Interrupt before the run is recorded.
  bool interrupt_runs = false;
  bool claim_interrupts = false;  // handled_failure turns an Interrupt into a step's failure

  // Failures of the run come back in the result, except those of its own kind, which are thrown:
  // the runner takes both ways.
  ToolResult run(const hw::Tool& tool) override {
    if (interrupt_runs) throw Interrupt{};
    std::string line;
    for (std::string_view argument : tool.arguments) {
      if (!line.empty()) line += ' ';
      line += argument;
    }
    runs.push_back({line, tool.merge_errors, tool.seconds});
    const auto found = tools.find(line);
    const Outcome outcome = found == tools.end() ? kMissing : found->second;
    // arguments[0] is the program name used in the failure texts, and failure_text below builds
    // the same strings for the records.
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
        // The failure kind is thrown as FakeFailure, so the runner's catch path is exercised as
        // well as the returned one.
        throw FakeFailure(outcome.kind, outcome.text);
    }
    // Not reached for the enum's five kinds; it only gives every path a return.
    return {};
  }

  bool exists(std::string_view path) override { return files.contains(std::string(path)); }

  void read_lines(std::string_view path,
                  const std::function<bool(std::string_view)>& visit) override {
    const std::string content = read(path);
    std::size_t start = 0;
    // Each visited line keeps its newline, a last line without one runs to the end of the text,
    // and empty content visits nothing.
    while (start < content.size()) {
      const std::size_t end = content.find('\n', start);
      const std::size_t next = end == std::string::npos ? content.size() : end + 1;
      ++lines_read;
      // A true answer from visit ends the reading at that line.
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
    // The value is capture group 1 of the first match; no match gives nullopt.
    if (!std::regex_search(subject, match, std::regex(std::string(pattern)))) return std::nullopt;
    return match[1].str();
  }

  // A fake property list: "plist" then "key=value" lines, or "plist-list" for a list at the root;
  // anything else does not parse.
  std::optional<std::string> property_text(const hw::SystemText& document,
                                           std::string_view key) override {
    const std::string text(document.utf8());
    // A list at the root and a text that is not a property list both throw, with the failure texts
    // the table names.
    if (text.starts_with("plist-list\n")) {
      throw FakeFailure(Outcome::Kind::failure, std::string(kNotAMapping));
    }
    if (!text.starts_with("plist\n")) {
      throw FakeFailure(Outcome::Kind::failure, std::string(kNotAPropertyList));
    }
    // The leading newline anchors the key at the start of a line, so a key that is a suffix of
    // another key does not match that line.
    const std::string entry = "\n" + std::string(key) + "=";
    const std::size_t at = text.find(entry);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t start = at + entry.size();
    // Reads up to the next newline; without one, substr keeps the rest of the text.
    const std::string value = text.substr(start, text.find('\n', start) - start);
    // An empty value reads as absent, the same as a missing key.
    if (value.empty()) return std::nullopt;
    return value;
  }

  void log(LogLevel level, std::string_view message) override {
    records.emplace_back(level, std::string(message));
  }

  // The interpreter words its own operations' failures; here they are named by what failed.
  std::string operation_failure_text(const vyr::Error& error) override {
    const vyr::Operation& operation = error.operation();
    // Only list index failures are expected from the chain steps here; any other operation gets a
    // placeholder text.
    if (operation.kind != vyr::Operation::Kind::list_index) return "unexpected operation";
    return std::string(kListIndexOutOfRange);
  }

  // Called while an exception is being handled, since the bare throw rethrows it. Only an
  // Interrupt is claimed and turned into a step failure, and any other exception propagates out.
  // With claim_interrupts false nothing is claimed.
  std::unique_ptr<hw::SystemFailure> handled_failure() override {
    if (!claim_interrupts) return nullptr;
    try {
      throw;
    } catch (const Interrupt&) {
      return std::make_unique<FakeFailure>(Outcome::Kind::failure, "claimed");
    }
  }

 private:
  std::string read(std::string_view path) {
    // map::at throws for an unknown path, and a listed outcome that is not text throws FakeFailure
    // of its kind.
    const Outcome& outcome = files.at(std::string(path));
    if (outcome.kind != Outcome::Kind::text) throw FakeFailure(outcome.kind, outcome.text);
    return outcome.text;
  }
};

// ---------------------------------------------------------------------------------------------
// The scenario table (tests/vectors/hardware_scenarios.json; its "about" describes the form)

using nlohmann::json;

const json& hardware_table() {
  // Loaded once on first use and shared by every helper below.
  static const json table = vyr::testing::load_vectors("hardware_scenarios.json");
  return table;
}

struct ToolEntry {
  std::string name;
  std::string line;  // the arguments joined by one space, as FakeSystem keys its tools
  std::string program;
  bool merged;
  int seconds;
};

const std::map<std::string, ToolEntry>& tools_by_name() {
  // Built once from the table: for each tool name, the argument line, the program, the merge flag
  // and the time limit that each run must match.
  static const std::map<std::string, ToolEntry> tools = [] {
    std::map<std::string, ToolEntry> made;
    for (const auto& [name, entry] : hardware_table().at("tools").items()) {
      std::string line;
      for (const json& argument : entry.at("args")) {
        if (!line.empty()) line += ' ';
        line += argument.get<std::string>();
      }
      made[name] = {name, line, entry.at("args").at(0).get<std::string>(),
                    entry.at("merged").get<bool>(), entry.at("seconds").get<int>()};
    }
    return made;
  }();
  return tools;
}

const ToolEntry& tool_named(const json& name) {
  return tools_by_name().at(name.get<std::string>());
}

// Linear search by argument line; nullptr means a run the table doesn't know.
const ToolEntry* tool_run_as(const std::string& line) {
  for (const auto& [name, tool] : tools_by_name()) {
    if (tool.line == line) return &tool;
  }
  return nullptr;
}

// Every "{field}" in the strings of `value`, keys included, replaced by the item's field.
json fill(const json& value, const json& fields) {
  // Each placeholder search resumes after the inserted text, so a replacement that contains a
  // placeholder is not expanded again; the field values must be JSON strings or get_ref throws.
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    for (const auto& [key, field] : fields.items()) {
      const std::string placeholder = "{" + key + "}";
      const std::string& replacement = field.get_ref<const std::string&>();
      for (std::size_t at = text.find(placeholder); at != std::string::npos;
           at = text.find(placeholder, at + replacement.size())) {
        text.replace(at, placeholder.size(), replacement);
      }
    }
    return text;
  }
  if (value.is_array()) {
    json filled = json::array();
    for (const json& part : value) filled.push_back(fill(part, fields));
    return filled;
  }
  if (value.is_object()) {
    json filled = json::object();
    for (const auto& [key, part] : value.items()) {
      // Keys are filled like values, so one row can name item-specific files or tools.
      filled[fill(key, fields).get<std::string>()] = fill(part, fields);
    }
    return filled;
  }
  return value;
}

// The fake's form of a property list document (see FakeSystem::property_text).
std::string fake_property_list(const json& root) {
  // Mirrors FakeSystem::property_text: a root that is not an object becomes the list form, and an
  // object becomes key=value lines whose values must be strings.
  if (!root.is_object()) return "plist-list\n";
  std::string text = "plist\n";
  for (const auto& [key, value] : root.items()) text += key + "=" + value.get<std::string>() + "\n";
  return text;
}

Outcome outcome_of(const json& value) {
  // A string is tool or file text; otherwise the object's first key names the outcome kind.
  if (value.is_string()) return out(value.get<std::string>());
  const auto entry = value.items().begin();
  const std::string kind = entry.key();
  if (kind == "timeout") return kTimeout;
  if (kind == "exit") return kExit;
  if (kind == "failure") return failing(entry.value().get<std::string>());
  if (kind == "denied") return failing(std::string(kDenied));
  if (kind == "plist") return out(fake_property_list(entry.value()));
  throw std::runtime_error("unknown outcome " + kind);
}

// The text the fake gives for a failure the table names.
std::string failure_text(const json& failure) {
  // Must produce the same strings as FakeSystem::run and property_text, since records are compared
  // as exact texts.
  const std::string kind = failure.at(0).get<std::string>();
  if (kind == "missing") return "no such program: " + tool_named(failure.at(1)).program;
  if (kind == "timeout") return tool_named(failure.at(1)).program + " timed out";
  if (kind == "exit") return tool_named(failure.at(1)).program + " exit status 1";
  if (kind == "denied") return std::string(kDenied);
  if (kind == "no_second_field") return std::string(kListIndexOutOfRange);
  if (kind == "root_not_a_mapping") return std::string(kNotAMapping);
  if (kind == "not_a_property_list") return std::string(kNotAPropertyList);
  throw std::runtime_error("unknown failure " + kind);
}

Record record_of(const json& record) {
  const std::string level = record.at(0).get<std::string>();
  std::string text = record.at(1).get<std::string>();
  // An optional third element names a failure whose text is appended to the message.
  if (record.size() > 2) text += failure_text(record.at(2));
  if (level == "debug") return {LogLevel::debug, text};
  if (level == "warning") return {LogLevel::warning, text};
  if (level == "error") return {LogLevel::error, text};
  throw std::runtime_error("unknown level " + level);
}

Platform platform_of(const json& system_name) {
  // Maps the table's system name through the library's own platform list, so a name the list lacks
  // stops loading.
  for (const hw::PlatformSystem& system : hw::kPlatformSystems) {
    if (system.system_name == system_name.get<std::string>()) return system.platform;
  }
  throw std::runtime_error("unknown system " + system_name.dump());
}

Item item_of(const json& name) {
  if (name == "cpu") return Item::cpu;
  if (name == "disk") return Item::disk;
  if (name == "board") return Item::board;
  throw std::runtime_error("unknown item " + name.dump());
}

struct Scenario {
  std::string name;
  Platform platform;
  Item item;
  std::map<std::string, Outcome> tools;  // by argument line
  std::map<std::string, Outcome> files;
  std::string expected;
  std::vector<Record> records;
  std::optional<std::vector<std::string>> runs;  // tool names, in order
};

// gtest prints a parameter with PrintTo, so a failing case shows the scenario's name.
void PrintTo(const Scenario& scenario, std::ostream* stream) { *stream << scenario.name; }

Scenario scenario_of(const json& row) {
  // The name reads "system item: name" for reports; tools are rekeyed from table names to argument
  // lines so that FakeSystem can find them.
  Scenario scenario{row.at("system").get<std::string>() + " " + row.at("item").get<std::string>() +
                        ": " + row.at("name").get<std::string>(),
                    platform_of(row.at("system")),
                    item_of(row.at("item")),
                    {},
                    {},
                    row.at("value").get<std::string>(),
                    {},
                    std::nullopt};
  for (const auto& [name, outcome] : row.at("tools").items()) {
    scenario.tools[tools_by_name().at(name).line] = outcome_of(outcome);
  }
  if (row.contains("files")) {
    for (const auto& [path, outcome] : row.at("files").items()) {
      scenario.files[path] = outcome_of(outcome);
    }
  }
  for (const json& record : row.at("records")) scenario.records.push_back(record_of(record));
  // Run order is checked only for rows that list it.
  if (row.contains("runs")) scenario.runs = row.at("runs").get<std::vector<std::string>>();
  return scenario;
}

// A scenario naming several Windows items stands for one scenario per item.
std::vector<Scenario> load_scenarios() {
  const json& table = hardware_table();
  std::vector<Scenario> scenarios;
  for (const json& row : table.at("scenarios")) {
    // A row without items is a single scenario. Any other row is copied once per Windows item,
    // with that item's fields filled into every string, keys included.
    if (!row.contains("items")) {
      scenarios.push_back(scenario_of(row));
      continue;
    }
    for (const json& item : row.at("items")) {
      json filled = fill(row, table.at("windows_items").at(item.get<std::string>()));
      filled["item"] = item;
      filled["name"] = row.at("name").get<std::string>() + " (" + item.get<std::string>() + ")";
      scenarios.push_back(scenario_of(filled));
    }
  }
  return scenarios;
}

class Chains : public testing::TestWithParam<Scenario> {};

// Checks the collected value, every log record in order, and that each run is a table tool with
// the merge flag and time limit stored for it.
TEST_P(Chains, ValueRecordsAndRuns) {
  const Scenario& scenario = GetParam();
  FakeSystem system;
  system.tools = scenario.tools;
  system.files = scenario.files;
  EXPECT_EQ(hw::collect(system, hw::chain(scenario.platform, scenario.item)), scenario.expected);
  EXPECT_EQ(system.records, scenario.records);
  // Every run is a tool of the table, with its time limit and its handling of standard error.
  std::vector<std::string> ran;
  for (const ToolRun& run : system.runs) {
    const ToolEntry* tool = tool_run_as(run.line);
    // ASSERT ends the check on an unknown run, since tool is dereferenced on the next lines.
    ASSERT_NE(tool, nullptr) << run.line;
    EXPECT_EQ(run.merged, tool->merged) << run.line;
    EXPECT_EQ(run.seconds, tool->seconds) << run.line;
    ran.push_back(tool->name);
  }
  if (scenario.runs) {
    EXPECT_EQ(ran, *scenario.runs);
  }
}

// Scenarios are loaded when the suite is instantiated, before any check runs.
INSTANTIATE_TEST_SUITE_P(ThreePlatforms, Chains, testing::ValuesIn(load_scenarios()));

// ---------------------------------------------------------------------------------------------
// The runner

TEST(HardwareChains, EveryToolRunHasATimeLimit) {
  // Walks all nine chains and looks only at tool steps.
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

// An Interrupt the system does not claim leaves collect uncaught, and no step writes a record.
TEST(HardwareChains, AnInterruptLeavesEveryStep) {
  FakeSystem system;
  system.interrupt_runs = true;
  EXPECT_THROW(hw::collect(system, hw::chain(Platform::linux_os, Item::disk)), Interrupt);
  EXPECT_TRUE(system.records.empty());
}

// With interrupts claimed, each tool step fails with "claimed" and is logged at debug level. Both
// steps of the chain fail, so it falls back to its last-resort value.
TEST(HardwareChains, AFailureTheSystemClaimsEndsOnlyItsStep) {
  FakeSystem system;
  system.interrupt_runs = true;
  system.claim_interrupts = true;
  EXPECT_EQ(hw::collect(system, hw::chain(Platform::linux_os, Item::disk)),
            "LINUX_DISK_UNKNOWN_FAIL");
  EXPECT_EQ(
      system.records,
      (std::vector<Record>{{LogLevel::debug, "Failed to get Linux root partition UUID: claimed"},
                           {LogLevel::debug, "Failed to get Linux disk info: claimed"}}));
}

// Without a root UUID, the disk id comes from df: it must not move as the disk fills, since the
// first user's password and the environment cipher derive from it.
TEST(HardwareChains, DiskIdHoldsStillAsTheDiskFills) {
  std::vector<std::string> ids;
  // Only the used, available and percentage figures change; the id is built from the device and
  // mount alone.
  for (const char* usage : {"51G  189G  22%", "53G  187G  23%"}) {
    FakeSystem system;
    system.tools["df -h /"] = out(std::string("Filesystem      Size  Used Avail Use% Mounted on\n"
                                              "/dev/vda1       252G  ") +
                                  usage + " /\n");
    ids.push_back(hw::collect(system, hw::chain(Platform::linux_os, Item::disk)));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"LINUX_DISK_/dev/vda1 /_FAIL",
                                           "LINUX_DISK_/dev/vda1 /_FAIL"}));
}

// Reading stops on the line that holds the serial, the second one, so the later lines are never
// visited.
TEST(HardwareChains, LinesAreReadOnlyUpToTheValue) {
  FakeSystem system;
  system.files["/proc/cpuinfo"] = out("processor : 0\nserial : 7\nmodel name : X\nflags : fpu\n");
  EXPECT_EQ(hw::collect(system, hw::chain(Platform::linux_os, Item::cpu)), "7");
  EXPECT_EQ(system.lines_read, 2);
}

// A system outside the three gets "<name>_UNKNOWN_FAIL" for cpu and "<name>_DISK_UNKNOWN_FAIL" or
// "<name>_BOARD_UNKNOWN_FAIL" for the others; an empty name is kept as it is.
TEST(HardwareChains, OtherSystems) {
  EXPECT_EQ(hw::unknown_system_value(Item::cpu, "FreeBSD"), "FreeBSD_UNKNOWN_FAIL");
  EXPECT_EQ(hw::unknown_system_value(Item::disk, ""), "_DISK_UNKNOWN_FAIL");
  EXPECT_EQ(hw::unknown_system_value(Item::board, "SunOS"), "SunOS_BOARD_UNKNOWN_FAIL");
  EXPECT_EQ(hw::unsupported_system_record("FreeBSD"), "Unsupported operating system: FreeBSD");
  std::vector<std::string_view> names;
  for (const hw::PlatformSystem& system : hw::kPlatformSystems) names.push_back(system.system_name);
  // kPlatformSystems lists exactly these three names, in this order.
  EXPECT_EQ(names, (std::vector<std::string_view>{"Windows", "Darwin", "Linux"}));
}

}  // namespace
