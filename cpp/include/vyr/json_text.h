// Flat JSON objects in the layout of the interpreter's standard encoder with non-ASCII kept
// (json.dumps(obj, ensure_ascii=False)), and a reader for the same flat shape.
//
// Texts are UTF-8 in which a lone surrogate is written as its three-byte form ("surrogatepass").
// The writer escapes only what that encoder escapes: the quote, the backslash and the control
// characters below U+0020; every other byte is copied, so non-ASCII text and lone surrogates pass
// through as themselves. The reader accepts only a subset of JSON (an object whose member values
// are strings or short integers) and reports anything else as "not handled", so that a caller can
// hand such input to the standard decoder and let it produce the result or the error.
// All functions are pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyr::json {

// Appends `utf8` as a JSON string literal, quotes included: \" \\ \b \f \n \r \t as short
// escapes, the other control characters as \u00xx with lower-case hexadecimal digits.
void append_string(std::string& out, std::string_view utf8);

// One JSON object on one line: {"name": value, "name": value}, members in the order added,
// ", " between members and ": " between name and value; {} when no member was added.
class ObjectWriter {
 public:
  void add_string(std::string_view name, std::string_view value_utf8);
  // `json_value` is written as given, e.g. the decimal text of an integer.
  void add_raw(std::string_view name, std::string_view json_value);
  std::string finish() &&;

 private:
  void start_member(std::string_view name);

  std::string out_ = "{";
  bool empty_ = true;
};

// A member read by `read_flat_object`: the decoded name and either a decoded string or an
// integer.
struct Member {
  std::string name;
  bool is_integer = false;
  std::string text;          // the decoded value when it is a string
  std::int64_t integer = 0;  // the value when it is an integer
};

// Reads a JSON text made of one object whose member values are strings or integers of at most
// 18 digits, with JSON whitespace (space, tab, line feed, carriage return) around any token.
// Escapes are decoded as the standard decoder does: \uXXXX pairs of a high and a low surrogate
// join into one code point, any other surrogate escape stays a lone surrogate. Members are
// returned in text order, repeated names included. Anything outside that subset (other value
// kinds, malformed or strict-mode-invalid text, trailing data) yields nullopt.
std::optional<std::vector<Member>> read_flat_object(std::string_view utf8);

}  // namespace vyr::json
