// Text by code point over UTF-8 bytes, with the interpreter's indexing and slicing rules.
//
// Texts are UTF-8 in which a lone surrogate (U+D800..U+DFFF) is written as its three-byte form, as
// the interpreter's "surrogatepass" encoding writes it; every function here treats such a
// sequence as one code point. Input is assumed well formed in that sense. All functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/secret.h"

namespace vyr::text {

// Number of code points.
std::size_t length(std::string_view utf8);

// Whether every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// Byte offset of the code point at `index` (0 <= index <= length); `length` gives the byte size.
std::size_t byte_offset(std::string_view utf8, std::size_t index);

// text[start:stop] with the interpreter's rules: negative positions count from the end, an absent
// bound is the start or the end, everything is clipped to the text, an empty result when
// stop <= start.
std::string slice(std::string_view utf8, std::optional<std::int64_t> start,
                  std::optional<std::int64_t> stop);

// text[-count:]: the last `count` code points. A count of 0 (and -0) is the whole text; a
// negative count -n gives the text from code point n to the end.
std::string last(std::string_view utf8, std::int64_t count);

// text[start:stop] + text[-tail:], the shape of every credential cut.
std::string cut(std::string_view utf8, std::int64_t start, std::int64_t stop, std::int64_t tail);

// position + offset, saturated to the 64-bit range. Slice positions past an end clip alike, so a
// saturated bound cuts as the interpreter's exact one does.
inline std::int64_t shifted(std::int64_t position, std::int64_t offset) {
  if (offset > 0 && position > INT64_MAX - offset) return INT64_MAX;
  if (offset < 0 && position < INT64_MIN - offset) return INT64_MIN;
  return position + offset;
}

// text[index] with negative indices counted from the end. Outside the text, index_outside.
std::string at(std::string_view utf8, std::int64_t index);

// Throws the failure of text[index] for a text of `size` code points that `index` is outside:
// vyr::Error of kind index, standing for that operation (errors.h).
[[noreturn]] void index_outside(std::int64_t size, std::int64_t index);

// text[::-1]: the code points in reverse order.
std::string reverse(std::string_view utf8);

// Repetition, text * count, as the interpreter repeats a str: empty for count <= 0; vyr::Error
// of kind overflow, standing for that repetition (errors.h), when the result would have more than
// 2^63 - 1 code points, checked before anything is written; std::bad_alloc when it cannot be held.
std::string repeat(std::string_view utf8, std::int64_t count);

// Appends text * count to `out`, as `repeat` does.
void append_repeated(std::string& out, std::string_view utf8, std::int64_t count);

// Bytes of text * count, with the failures of `repeat`.
std::size_t repeated_size(std::string_view utf8, std::int64_t count);

// Writes text * count to `out`, which has room for repeated_size(utf8, count) bytes; returns the
// end of what was written.
char* write_repeated(char* out, std::string_view utf8, std::int64_t count) noexcept;

// A text built from repetitions (`a * n + b * m + ...`): the combined text of a credential, a
// secret, so it is held in a SecretBuffer, on the stack while it fits in kInline bytes (a few
// hundred is usual) and on the heap beyond, and wiped when it goes. Each append checks its size
// as `repeat` does, in the order of the appends, so a failure is the one the interpreter reports
// for the same expression.
class RepeatedText {
 public:
  static constexpr std::size_t kInline = 2048;

  RepeatedText() = default;
  RepeatedText(const RepeatedText&) = delete;
  RepeatedText& operator=(const RepeatedText&) = delete;

  void append(std::string_view utf8, std::int64_t count = 1);
  std::string_view view() const noexcept { return text_.view(); }

 private:
  SecretBuffer<kInline> text_;
};

// One code point: its value and the bytes of its sequence.
struct CodePoint {
  char32_t value;
  std::size_t size;
};

// The code point whose sequence starts at byte `offset` (< utf8.size()). A sequence cut short by
// the end of the text or by a byte that does not continue it ends there.
CodePoint decode_at(std::string_view utf8, std::size_t offset);

// Sum of the code points of every character.
std::uint64_t code_point_sum(std::string_view utf8);

// Whether the code point is white space for the interpreter (str.isspace(): what str.strip() and
// str.split() remove).
bool is_space(char32_t code_point);

// text.lstrip(): the view without leading white space.
std::string_view lstrip(std::string_view utf8);

// text.strip(): the view without leading and trailing white space.
std::string_view strip(std::string_view utf8);

// Whether `needle` occurs in `utf8` (the empty needle always does).
inline bool contains(std::string_view utf8, std::string_view needle) {
  return utf8.find(needle) != std::string_view::npos;
}

}  // namespace vyr::text
