// The hardware collectors of the three platforms as data, and the one runner that executes them.
//
// A collector is a chain of steps tried in order; the first step that yields a value ends it,
// and a chain in which no step does ends in its marker. A step reads one source (a tool's output,
// a file's lines, a whole file), reads a value out of it with its parser, and formats the value
// as the result. Every step is guarded: a failure of the system or of the parser ends that step
// only, with one debug record, and the chain goes on. The chains reach the machine only through
// `System`, which a binding implements with its interpreter and a test with a fake.
//
// Thread safety: the tables are constant; `collect` is as thread-safe as the System it is given.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vyr/errors.h"

namespace vyr::hardware {

// The items of the hardware triple, in its order.
enum class Item { cpu, disk, board };

// The systems with collectors of their own.
enum class Platform { windows, darwin, linux_os };

struct PlatformSystem {
  std::string_view system_name;  // as platform.system() names it
  Platform platform;
};

// The systems with collectors, in the order a system name is compared with them (exactly).
inline constexpr PlatformSystem kPlatformSystems[] = {
    {"Windows", Platform::windows}, {"Darwin", Platform::darwin}, {"Linux", Platform::linux_os}};

// The value of an item on a system without collectors: system name + "_UNKNOWN_FAIL",
// "_DISK_UNKNOWN_FAIL" or "_BOARD_UNKNOWN_FAIL".
std::string unknown_system_value(Item item, std::string_view system_name);

// The warning written once per getter call on such a system.
std::string unsupported_system_record(std::string_view system_name);

// ---------------------------------------------------------------------------------------------
// The system as the chains see it

// Text a System hands out (a tool's output, a file's content): UTF-8, valid while it lives.
class SystemText {
 public:
  virtual ~SystemText() = default;
  virtual std::string_view utf8() const = 0;
};

// A failure reported by a System operation: it ends the step it happened in. A System reports
// it in a tool run's result, throws it, or throws an exception of its own kind that
// `System::handled_failure` turns into one. Anything that must not end a step alone (an
// interrupt) leaves as an exception the System does not claim, which passes through every step
// and out of `collect`.
class SystemFailure {
 public:
  virtual ~SystemFailure() = default;
  // The program of a tool run does not exist.
  virtual bool is_missing_program() const = 0;
  // The tool ran into its time limit.
  virtual bool is_timeout() const = 0;
  // The failure's text, as the step's record shows it.
  virtual std::string text() const = 0;
};

// A tool run: the program is started directly (never through a shell), its standard output read
// as text with every line ending made "\n".
struct Tool {
  std::span<const std::string_view> arguments;  // the program first
  bool merge_errors = false;                    // standard error joins the output
  int seconds = 0;  // time limit; at it the tool and everything it started are ended
};

enum class LogLevel { debug, warning, error };

class System {
 public:
  virtual ~System() = default;
  // The tool's output once it ended with status 0. A missing program, the time limit or a
  // non-zero status is a SystemFailure: reported in the result (the cheap way, for the common
  // failure of a tool that is not installed) or thrown.
  struct ToolResult {
    std::unique_ptr<SystemText> output;      // set on success
    std::unique_ptr<SystemFailure> failure;  // set otherwise
  };
  virtual ToolResult run(const Tool& tool) = 0;
  // Whether the path exists.
  virtual bool exists(std::string_view path) = 0;
  // Opens the text file and hands its lines (each with its line ending) to `visit` in order
  // until `visit` returns true; the file is closed however the reading ends. A failure thrown
  // by `visit` leaves through this call.
  virtual void read_lines(std::string_view path,
                          const std::function<bool(std::string_view line)>& visit) = 0;
  // The whole text file; it is closed before the call returns. Null when the reading ended
  // without a content and without a failure (a context manager that swallowed one).
  virtual std::unique_ptr<SystemText> read_file(std::string_view path) = 0;
  // The first group of the first match of the regular expression in the text, or nullopt.
  virtual std::optional<std::string> search(std::string_view pattern, const SystemText& text) = 0;
  // The value of `key` in the property-list document: nullopt when it is absent or false, the
  // text when it is true and text; any other value, or a document that is not a property list
  // with a mapping at its root, is a SystemFailure.
  virtual std::optional<std::string> property_text(const SystemText& document,
                                                   std::string_view key) = 0;
  virtual void log(LogLevel level, std::string_view message) = 0;
  // The text a step's record shows for a parser's failure that stands for one of the
  // interpreter's operations (errors.h): by default the core's own description.
  virtual std::string operation_failure_text(const Error& error) { return error.what(); }
  // Called inside the handler of an exception that is neither a SystemFailure nor a
  // std::exception, thrown by one of these operations inside a step: the failure that ends the
  // step, or null when the exception must leave every step (the default), as the end of a thread
  // (a forced unwind) must.
  virtual std::unique_ptr<SystemFailure> handled_failure() { return nullptr; }
};

// ---------------------------------------------------------------------------------------------
// Steps and chains

enum class Source {
  tool,        // the output of `Step::tool`
  file,        // the whole of `Step::path`, when it exists
  file_lines,  // the lines of `Step::path`, when it exists
};

// How a step reads its value. "Empty" means the step writes its empty record and goes on;
// "nothing" means it goes on without a record.
enum class Parser {
  pattern_group,           // first group of `pattern`, as read; no match: empty
  pattern_group_stripped,  // that group stripped; no match: nothing; blank: empty
  present_value,           // stripped; blank or "None" (a missing value printed): nothing
  stripped,                // stripped; blank: empty
  stripped_always,         // stripped, blank included
  head,                    // the first kHeadCodePoints code points, as read
  after_last_colon,        // after the last ":" (all without one), stripped; blank: empty
  df_stable_fields,        // a df report's file system and mount point; none: nothing
  property_list,           // the true text value of `pattern` in the property list; else empty
  line_field,              // the first line beginning with `pattern` whose field between the
                           // first and second ":" is not blank, stripped; each blank one writes
                           // the empty record; no such line: nothing
  fstab_root_uuid,         // the UUID of the first fstab line mounting "/"; none: nothing
};

inline constexpr std::size_t kHeadCodePoints = 100;

struct Step {
  Source source = Source::tool;
  Tool tool;
  std::string_view path;  // Source::file and Source::file_lines
  Parser parser = Parser::stripped;
  std::string_view pattern;         // regular expression, property key or line start
  std::string_view empty_record;    // "" for none
  std::string_view failure_prefix;  // the record of a failure is this prefix + its text
  // Records of their own for a program that does not exist and for the time limit ("" for the
  // prefixed record).
  std::string_view missing_record;
  std::string_view timeout_record;
  // When set, a failure after the source was read (parsing, lookups) ends the step with this
  // prefix instead, whatever its kind.
  std::string_view parse_failure_prefix;
  // The result is result_prefix + value + result_suffix.
  std::string_view result_prefix;
  std::string_view result_suffix;
};

struct Chain {
  std::span<const Step> steps;
  std::string_view all_failed_record;  // error record when no step yields a value; "" for none
  std::string_view marker;             // the result then
};

// The collector of the item on the platform.
const Chain& chain(Platform platform, Item item);

// Runs the chain over the system: the first step's value, formatted, or the chain's marker.
// Inside a step, a SystemFailure, a std::exception (a parser's vyr::Error) or an exception that
// the system's handled_failure claims ends the step; any other exception, and any failure of a
// step's record or of the chain's final record, leaves the call.
std::string collect(System& system, const Chain& chain);

}  // namespace vyr::hardware
