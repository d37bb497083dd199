// Flat JSON objects in the layout of the interpreter's standard encoder with non-ASCII kept
// (json.dumps(obj, ensure_ascii=False)), and a reader for the same flat shape.
//
// Texts are sequences of code points stored one per code unit of 1, 2 or 4 bytes (the layouts
// the interpreter keeps its strings in), so that text is neither re-encoded nor copied on the
// way in or out. A lone surrogate is one code point like any other. The writer escapes only what
// that encoder escapes: the quote, the backslash and the control characters below U+0020; every
// other code point is copied. The reader accepts only a subset of JSON (one object whose member
// values are strings or short integers) and reports anything else as "not handled", so that a
// caller can hand such input to the standard decoder and let it produce the result or the error.
// All functions are pure and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vyr::json {

// A read-only text of `size` code points, `width` bytes each (1, 2 or 4).
struct Units {
  const void* data = nullptr;
  std::size_t size = 0;
  int width = 1;
};

// A member to write: its name and either a string value or a raw JSON value (such as the
// decimal text of an integer, written as it is; width 1).
struct MemberView {
  Units name;
  Units value;
  bool value_is_string = true;
};

// Code points in the text {"name": value, "name": value}: members in the given order, ", "
// between members, ": " between name and value, strings quoted and escaped (\" \\ \b \f \n \r \t
// as short escapes, the other control characters as \u00xx with lower-case digits); {} when
// there is no member.
std::size_t object_size(const std::vector<MemberView>& members);

// Writes that text to `out`, which holds object_size(members) code units of `width` bytes each.
// `width` must be at least the width of every member text.
void write_object(const std::vector<MemberView>& members, void* out, int width);

// A text read from the input: either the code points [begin, end) of the input, when the JSON
// string holds no escape, or the decoded code points.
struct TextRead {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool decoded = false;
  std::u32string code_points;
};

struct MemberRead {
  TextRead name;
  bool value_is_integer = false;
  TextRead text;             // the value when it is a string
  std::int64_t integer = 0;  // the value when it is an integer
};

// Reads a JSON text made of one object whose member values are strings or integers of at most
// 18 digits, with JSON whitespace (space, tab, line feed, carriage return) around any token.
// Escapes are decoded as the standard decoder does: \uXXXX pairs of a high and a low surrogate
// join into one code point, any other surrogate escape stays a lone surrogate. Members are
// returned in text order, repeated names included. Anything outside that subset (other value
// kinds, malformed or strict-mode-invalid text, trailing data) yields nullopt.
std::optional<std::vector<MemberRead>> read_flat_object(Units text);

}  // namespace vyr::json
