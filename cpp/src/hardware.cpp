/*
 * Turns the text of hardware tools and system files into identifier values, and builds the texts
 * made from them. Most parsers return views into their input, so the caller's text must outlive
 * the result; head, df_file_system_and_mount and the builders return owned strings. Words end at
 * any code point that is a space, found by decoding UTF-8, not just at ASCII spaces. A missing
 * field throws the index error a list index would, carrying the list's size and the index.
 */
#include "vyr/hardware.h"

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::hardware {
namespace {

// The failure of items[index] for a split of `size` items: the interpreter words it.
[[noreturn]] void no_field(std::int64_t size, std::int64_t index) {
  throw Error(ErrorKind::index,
              "no field " + std::to_string(index) + " among " + std::to_string(size),
              Operation{Operation::Kind::list_index, size, index});
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view first_word(std::string_view utf8) {
  utf8 = text::lstrip(utf8);
  // An all-space text has no first word, so it throws as indexing an empty list does.
  if (utf8.empty()) no_field(0, 0);  // text.split()[0]
  std::size_t position = 0;
  while (position < utf8.size()) {
    const text::CodePoint character = text::decode_at(utf8, position);
    if (text::is_space(character.value)) break;
    position += character.size;
  }
  return utf8.substr(0, position);
}

std::string_view colon_field(std::string_view line) {
  const std::size_t first = line.find(':');
  if (first == std::string_view::npos) no_field(1, 1);  // line.split(":")[1]
  const std::string_view rest = line.substr(first + 1);
  // Only the second colon-separated field is kept: "model name\t: Intel: X" gives "Intel".
  return text::strip(rest.substr(0, rest.find(':')));
}

std::optional<std::string_view> fstab_root_uuid(std::string_view line) {
  constexpr std::string_view kUuidField = "UUID=";
  // Only a UUID entry mounted at / qualifies: "UUID=ab12 / ext4 defaults 0 1" gives "ab12". A
  // value that is empty up to the next '=' throws from first_word.
  if (!line.starts_with(kUuidField) || !text::contains(line, " / ")) return std::nullopt;
  const std::string_view rest = line.substr(kUuidField.size());
  return first_word(rest.substr(0, rest.find('=')));
}

std::optional<std::string> df_file_system_and_mount(std::string_view report) {
  const std::string_view trimmed = text::strip(report);
  const std::size_t first_break = trimmed.find('\n');
  if (first_break == std::string_view::npos) return std::nullopt;
  // Stripped, the rest begins with its first field and ends with its last.
  const std::string_view rest = text::strip(trimmed.substr(first_break + 1));
  std::size_t first_end = std::string_view::npos;
  std::size_t last_start = 0;
  bool in_field = false;
  for (std::size_t position = 0; position < rest.size();) {
    const text::CodePoint character = text::decode_at(rest, position);
    const bool space = text::is_space(character.value);
    // first_end is set once, at the first space after a field; last_start moves to each field's
    // start, so it ends on the last field.
    if (space && in_field && first_end == std::string_view::npos) first_end = position;
    if (!space && !in_field) last_start = position;
    in_field = !space;
    position += character.size;
  }
  if (first_end == std::string_view::npos) return std::nullopt;  // one field or none
  // For "/dev/sda1  50G  20G  28G  42% /" after the header line, this gives "/dev/sda1 /".
  std::string value(rest.substr(0, first_end));
  value.append(" ").append(rest.substr(last_start));
  return value;
}

std::string_view after_last_colon(std::string_view output) {
  const std::size_t last = output.rfind(':');
  // With no colon, the whole stripped output is the value; "hw.model: X" gives "X".
  return text::strip(last == std::string_view::npos ? output : output.substr(last + 1));
}

std::optional<std::string_view> present_value(std::string_view output) {
  const std::string_view value = text::strip(output);
  // PowerShell prints "None" for a missing value, so that literal counts as no value.
  if (value.empty() || value == "None") return std::nullopt;
  return value;
}

std::string head(std::string_view utf8, std::size_t count) {
  return text::slice(utf8, std::nullopt, static_cast<std::int64_t>(count));
}

std::string fingerprint_text(std::string_view cpu, std::string_view disk, std::string_view board) {
  std::string joined;
  joined.reserve(cpu.size() + disk.size() + board.size() + 2);
  joined.append(cpu).append(kFingerprintSeparator).append(disk);
  joined.append(kFingerprintSeparator).append(board);
  return joined;
}

std::string collection_failure_message(std::string_view cpu, std::string_view disk,
                                       std::string_view board) {
  std::string message(kCollectionFailurePieces[0]);
  message.append(cpu).append(kCollectionFailurePieces[1]).append(disk);
  message.append(kCollectionFailurePieces[2]).append(board);
  return message;
}

// These classify a collected value only by its suffix, so a real value ending in that suffix is
// classed the same way.
bool is_hard_failure(std::string_view value) { return ends_with(value, kHardFailureSuffix); }
bool is_fallback(std::string_view value) { return ends_with(value, kFallbackSuffix); }
bool is_last_resort(std::string_view value) { return ends_with(value, kLastResortSuffix); }

}  // namespace vyr::hardware
