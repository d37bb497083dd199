#include "vyr/hardware.h"

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::hardware {
namespace {

constexpr std::string_view kListIndexOutOfRange = "list index out of range";

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The code point starting at `position` and its size in bytes.
char32_t decode_at(std::string_view utf8, std::size_t position, std::size_t& size) {
  const auto lead = static_cast<unsigned char>(utf8[position]);
  if (lead < 0x80) {
    size = 1;
    return lead;
  }
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code_point = lead & (0x3F >> (expected - 1));
  size = 1;
  while (size < expected && position + size < utf8.size() &&
         is_continuation(static_cast<unsigned char>(utf8[position + size]))) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[position + size]) & 0x3F);
    ++size;
  }
  return code_point;
}

// Byte size of the leading white space.
std::size_t leading_space(std::string_view utf8) {
  std::size_t position = 0;
  while (position < utf8.size()) {
    std::size_t size = 0;
    if (!is_space(decode_at(utf8, position, size))) break;
    position += size;
  }
  return position;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool is_space(char32_t code_point) {
  switch (code_point) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (code_point >= 0x09 && code_point <= 0x0D) ||
             (code_point >= 0x1C && code_point <= 0x1F) ||
             (code_point >= 0x2000 && code_point <= 0x200A);
  }
}

std::string_view strip(std::string_view utf8) {
  utf8.remove_prefix(leading_space(utf8));
  while (!utf8.empty()) {
    std::size_t start = utf8.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(utf8[start]))) --start;
    std::size_t size = 0;
    if (!is_space(decode_at(utf8, start, size))) break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

std::string_view first_word(std::string_view utf8) {
  utf8.remove_prefix(leading_space(utf8));
  if (utf8.empty()) throw Error(ErrorKind::index, std::string(kListIndexOutOfRange));
  std::size_t position = 0;
  while (position < utf8.size()) {
    std::size_t size = 0;
    if (is_space(decode_at(utf8, position, size))) break;
    position += size;
  }
  return utf8.substr(0, position);
}

std::string_view colon_field(std::string_view line) {
  const std::size_t first = line.find(':');
  if (first == std::string_view::npos) {
    throw Error(ErrorKind::index, std::string(kListIndexOutOfRange));
  }
  const std::string_view rest = line.substr(first + 1);
  return strip(rest.substr(0, rest.find(':')));
}

std::optional<std::string_view> fstab_root_uuid(std::string_view line) {
  constexpr std::string_view kUuidField = "UUID=";
  if (!line.starts_with(kUuidField) || !text::contains(line, " / ")) return std::nullopt;
  const std::string_view rest = line.substr(kUuidField.size());
  return first_word(rest.substr(0, rest.find('=')));
}

std::optional<std::string_view> second_line(std::string_view report) {
  const std::string_view trimmed = strip(report);
  const std::size_t first_break = trimmed.find('\n');
  if (first_break == std::string_view::npos) return std::nullopt;
  const std::string_view rest = trimmed.substr(first_break + 1);
  return rest.substr(0, rest.find('\n'));
}

std::string_view after_last_colon(std::string_view output) {
  const std::size_t last = output.rfind(':');
  return strip(last == std::string_view::npos ? output : output.substr(last + 1));
}

std::optional<std::string_view> present_value(std::string_view output) {
  const std::string_view value = strip(output);
  if (value.empty() || value == "None") return std::nullopt;
  return value;
}

std::string head(std::string_view utf8, std::size_t count) {
  return text::slice(utf8, std::nullopt, static_cast<std::int64_t>(count));
}

std::string fingerprint_text(std::string_view cpu, std::string_view disk, std::string_view board) {
  std::string joined;
  joined.reserve(cpu.size() + disk.size() + board.size() + 2);
  joined.append(cpu).append("_").append(disk).append("_").append(board);
  return joined;
}

std::string collection_failure_message(std::string_view cpu, std::string_view disk,
                                       std::string_view board) {
  std::string message = "Failed to get hardware info: CPU=";
  message.append(cpu).append(", Disk=").append(disk).append(", Board=").append(board);
  return message;
}

bool is_hard_failure(std::string_view value) { return ends_with(value, "_GET_FAILED"); }
bool is_fallback(std::string_view value) { return ends_with(value, "_FAIL"); }
bool is_last_resort(std::string_view value) { return ends_with(value, "_UNKNOWN_FAIL"); }

}  // namespace vyr::hardware
