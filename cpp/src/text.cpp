/*
 * Code-point-aware UTF-8 helpers that follow the interpreter's string rules: length, slicing with
 * clipped bounds, indexing with negative positions, repetition with its overflow error, reversal
 * and whitespace stripping. ASCII text, where bytes and code points coincide, is handled byte by
 * byte; other text is walked by its lead bytes. Repetition is split in two: repeated_size, which
 * may throw, and write_repeated, which only copies into storage already grown to that size.
 */
#include "vyr/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "vyr/errors.h"

namespace vyr::text {
namespace {

inline bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// a * b of non-negative operands, or nullopt when it does not fit the type. Written out rather
// than a compiler's overflow builtin, which MSVC lacks; a repetition's size is not a hot path.
template <class Integer>
std::optional<Integer> product_if_fits(Integer a, Integer b) {
  // Division tests the bound before multiplying, so nothing overflows; a zero b always fits and
  // gives 0.
  if (b != 0 && a > std::numeric_limits<Integer>::max() / b) return std::nullopt;
  return static_cast<Integer>(a * b);
}

// Clips a position the way the interpreter clips slice bounds.
std::size_t clip(std::int64_t position, std::size_t size) {
  const auto length = static_cast<std::int64_t>(size);
  // With size 5, -2 becomes 3, -9 clamps to 0 and 7 clamps to 5.
  if (position < 0) {
    position += length;
    return position < 0 ? 0 : static_cast<std::size_t>(position);
  }
  return position > length ? size : static_cast<std::size_t>(position);
}

}  // namespace

std::size_t length(std::string_view utf8) {
  // Every byte but a continuation byte (10xxxxxx) starts a code point. Eight bytes at a time:
  // bit 7 of a byte in `continuation` is set when the byte's top bits are 10, and the multiply
  // sums those eight bits into the top byte.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  constexpr std::uint64_t kByteSum = 0x0101010101010101ULL;
  std::size_t count = utf8.size();
  const char* position = utf8.data();
  std::size_t left = utf8.size();
  for (; left >= 8; position += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, 8);
    // Shifting left moves each byte's bit 6 up to its bit 7, so the result keeps bit 7 only where
    // bit 7 is set and bit 6 is clear. Bits pushed into the next byte land at its bit 0 and are
    // masked off.
    const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
    // At most eight ones are summed, so the top byte never overflows.
    count -= static_cast<std::size_t>(((continuation >> 7) * kByteSum) >> 56);
  }
  for (; left > 0; ++position, --left)
    count -= is_continuation(static_cast<unsigned char>(*position));
  return count;
}

bool is_ascii(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const char* position = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8; position += 8, left -= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, position, 8);
    if ((word & kHighBits) != 0) return false;
  }
  for (; left > 0; ++position, --left) {
    if (static_cast<unsigned char>(*position) >= 0x80) return false;
  }
  return true;
}

// Returns the byte offset of code point number index, or the text's size when there is no such
// code point; in "héllo" index 2 is at byte 3.
std::size_t byte_offset(std::string_view utf8, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t position = 0; position < utf8.size(); ++position) {
    if (is_continuation(static_cast<unsigned char>(utf8[position]))) continue;
    if (seen == index) return position;
    ++seen;
  }
  return utf8.size();
}

std::string slice(std::string_view utf8, std::optional<std::int64_t> start,
                  std::optional<std::int64_t> stop) {
  const std::size_t size = length(utf8);
  const std::size_t from = start ? clip(*start, size) : 0;
  const std::size_t to = stop ? clip(*stop, size) : size;
  if (to <= from) return {};
  // Equal counts mean pure ASCII, so code point bounds are byte bounds.
  if (size == utf8.size()) return std::string(utf8.substr(from, to - from));
  const std::size_t first = byte_offset(utf8, from);
  // The end is found by scanning from first only, counting to - from code points.
  const std::size_t end = first + byte_offset(utf8.substr(first), to - from);
  return std::string(utf8.substr(first, end - first));
}

std::string last(std::string_view utf8, std::int64_t count) {
  // Negating the minimum would overflow, so that count takes nothing. A count of 0 becomes start 0
  // and returns the whole text.
  if (count == std::numeric_limits<std::int64_t>::min()) return {};
  return slice(utf8, -count, std::nullopt);
}

std::string cut(std::string_view utf8, std::int64_t start, std::int64_t stop, std::int64_t tail) {
  if (!is_ascii(utf8)) return slice(utf8, start, stop) + last(utf8, tail);
  // An ASCII text (every digest) is cut by byte, without scanning it again.
  const std::size_t size = utf8.size();
  const std::size_t from = clip(start, size);
  // A stop before the start gives an empty range instead of a wrapped size.
  const std::size_t to = std::max(from, clip(stop, size));
  const std::size_t tail_from =
      tail == std::numeric_limits<std::int64_t>::min() ? size : clip(-tail, size);
  std::string result;
  result.reserve(to - from + size - tail_from);
  result.append(utf8.substr(from, to - from));
  result.append(utf8.substr(tail_from));
  return result;
}

std::string at(std::string_view utf8, std::int64_t index) {
  const auto size = static_cast<std::int64_t>(length(utf8));
  // A negative index is wrapped once; -1 on a text of 4 code points becomes 3, while -5 stays
  // outside and throws.
  const std::int64_t position = index < 0 ? index + size : index;
  if (position < 0 || position >= size) index_outside(size, index);
  return slice(utf8, position, position + 1);
}

// Always throws; the Operation carries the size and the index as given.
void index_outside(std::int64_t size, std::int64_t index) {
  throw Error(ErrorKind::index,
              "index " + std::to_string(index) + " is outside a text of " + std::to_string(size) +
                  " code points",
              Operation{Operation::Kind::text_index, size, index});
}

std::string reverse(std::string_view utf8) {
  // Key texts are hex digits: ASCII reverses byte by byte.
  if (is_ascii(utf8)) return std::string(utf8.rbegin(), utf8.rend());
  std::string reversed;
  reversed.reserve(utf8.size());
  std::size_t end = utf8.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(utf8[start]))) --start;
    reversed.append(utf8.substr(start, end - start));
    end = start;
  }
  return reversed;
}

std::size_t repeated_size(std::string_view utf8, std::int64_t count) {
  // Non-positive counts and empty text add nothing.
  if (count <= 0 || utf8.empty()) return 0;
  if (const auto bytes = product_if_fits(static_cast<std::int64_t>(utf8.size()), count)) {
    return static_cast<std::size_t>(*bytes);
  }
  // The interpreter's limit counts code points, which never outnumber bytes: only a repetition
  // this long needs them counted.
  const auto text_length = static_cast<std::int64_t>(length(utf8));
  // The byte product has overflowed at this point. The error is raised only when the code point
  // product overflows too; otherwise the size_t product decides, with bad_alloc when even that
  // does not fit.
  if (!product_if_fits(text_length, count)) {
    throw Error(ErrorKind::overflow,
                "a text of " + std::to_string(text_length) + " code points repeated " +
                    std::to_string(count) + " times would exceed 2^63 - 1 code points",
                Operation{Operation::Kind::text_repeat, text_length, count});
  }
  const auto size = product_if_fits(utf8.size(), static_cast<std::size_t>(count));
  if (!size) throw std::bad_alloc();
  return *size;
}

// Expects room for count copies; a count of 0 or below writes nothing and returns out.
char* write_repeated(char* out, std::string_view utf8, std::int64_t count) noexcept {
  for (std::int64_t i = 0; i < count; ++i, out += utf8.size()) {
    std::memcpy(out, utf8.data(), utf8.size());
  }
  return out;
}

void append_repeated(std::string& out, std::string_view utf8, std::int64_t count) {
  const std::size_t size = repeated_size(utf8, count);
  if (size == 0) return;
  // Checked before resize so the sum of sizes cannot wrap.
  if (size > out.max_size() - out.size()) throw std::bad_alloc();
  const std::size_t old_size = out.size();
  out.resize(old_size + size);
  write_repeated(out.data() + old_size, utf8, count);
}

void RepeatedText::append(std::string_view utf8, std::int64_t count) {
  const std::size_t size = repeated_size(utf8, count);
  if (size == 0) return;
  const std::size_t old_size = text_.size();
  if (size > SIZE_MAX - old_size) throw std::bad_alloc();
  text_.resize(old_size + size);
  write_repeated(text_.chars() + old_size, utf8, count);
}

std::string repeat(std::string_view utf8, std::int64_t count) {
  std::string out;
  append_repeated(out, utf8, count);
  return out;
}

// Lenient decode: it takes as many continuation bytes as the lead calls for, but stops at a
// non-continuation byte or the end. It returns the bits gathered and the bytes used, never fewer
// than 1; C3 A9 gives 0xE9 in 2 bytes.
CodePoint decode_at(std::string_view utf8, std::size_t offset) {
  const auto lead = static_cast<unsigned char>(utf8[offset]);
  if (lead < 0x80) return {lead, 1};
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  CodePoint code_point{static_cast<char32_t>(lead & (0x3F >> (expected - 1))), 1};
  while (code_point.size < expected && offset + code_point.size < utf8.size()) {
    const auto next = static_cast<unsigned char>(utf8[offset + code_point.size]);
    if (!is_continuation(next)) break;
    code_point.value = (code_point.value << 6) | (next & 0x3F);
    ++code_point.size;
  }
  return code_point;
}

// Sums modulo 2^64; each step advances at least one byte, so malformed text still ends.
std::uint64_t code_point_sum(std::string_view utf8) {
  std::uint64_t sum = 0;
  for (std::size_t offset = 0; offset < utf8.size();) {
    const CodePoint code_point = decode_at(utf8, offset);
    sum += code_point.value;
    offset += code_point.size;
  }
  return sum;
}

// Tab through carriage return, the separators 0x1C to 0x1F and the listed Unicode spaces count as
// whitespace.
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

std::string_view lstrip(std::string_view utf8) {
  while (!utf8.empty()) {
    const CodePoint first = decode_at(utf8, 0);
    if (!is_space(first.value)) break;
    utf8.remove_prefix(first.size);
  }
  return utf8;
}

std::string_view strip(std::string_view utf8) {
  utf8 = lstrip(utf8);
  while (!utf8.empty()) {
    // The last code point starts at the lead byte found by backing up; it is decoded and dropped
    // while it is whitespace.
    std::size_t start = utf8.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(utf8[start]))) --start;
    if (!is_space(decode_at(utf8, start).value)) break;
    utf8.remove_suffix(utf8.size() - start);
  }
  return utf8;
}

}  // namespace vyr::text
