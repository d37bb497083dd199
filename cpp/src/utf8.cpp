/*
 * Strict UTF-8 validation and decoding into fixed-width units. measure passes ASCII runs eight
 * bytes at a time and checks every other sequence strictly. It returns the code point count and
 * the largest code point, or nullopt at the first sequence it rejects. decode_to then writes one
 * unit per code point into an 8, 16 or 32-bit buffer. It does no checking of its own, so it
 * expects bytes that measure accepted and a unit wide enough for largest_code_point.
 */
#include "vyr/utf8.h"

#include <cstring>

namespace vyr::utf8 {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool is_continuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The bytes of the sequence that starts with `lead` at `in` (with `left` bytes from there), and
// its code point; 0 bytes when it is not a strict sequence.
std::size_t sequence(const unsigned char* in, std::size_t left, char32_t& code_point) {
  const unsigned char lead = in[0];
  // Leads C0 and C1 could only spell overlong forms of ASCII, so two-byte leads start at C2.
  if (lead >= 0xc2 && lead <= 0xdf) {
    if (left < 2 || !is_continuation(in[1])) return 0;
    code_point = (char32_t{lead & 0x1fu} << 6) | (in[1] & 0x3fu);
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    if (left < 3 || !is_continuation(in[1]) || !is_continuation(in[2])) return 0;
    // Overlong forms below U+0800 and the surrogates are refused by the second byte's range.
    if ((lead == 0xe0 && in[1] < 0xa0) || (lead == 0xed && in[1] > 0x9f)) return 0;
    code_point = (char32_t{lead & 0x0fu} << 12) | (char32_t{in[1] & 0x3fu} << 6) | (in[2] & 0x3fu);
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    if (left < 4 || !is_continuation(in[1]) || !is_continuation(in[2]) || !is_continuation(in[3])) {
      return 0;
    }
    // F0 with a second byte below 90 is an overlong form of a three-byte value, and F4 above 8F
    // would pass U+10FFFF.
    if ((lead == 0xf0 && in[1] < 0x90) || (lead == 0xf4 && in[1] > 0x8f)) return 0;
    code_point = (char32_t{lead & 0x07u} << 18) | (char32_t{in[1] & 0x3fu} << 12) |
                 (char32_t{in[2] & 0x3fu} << 6) | (in[3] & 0x3fu);
    return 4;
  }
  return 0;
}

// ASCII bytes from `i` on, eight at a time while they last; returns where they end.
std::size_t skip_ascii(const unsigned char* in, std::size_t size, std::size_t i) {
  while (i + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, in + i, sizeof word);
    // Any byte with its top bit set ends the word loop, and the byte loop then finds exactly
    // where.
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < size && in[i] < 0x80) ++i;
  return i;
}

template <class Unit>
void decode_units(std::string_view bytes, Unit* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    if (in[i] < 0x80) {
      *out++ = in[i++];
      continue;
    }
    char32_t code_point = 0;
    i += sequence(in + i, size - i, code_point);
    *out++ = static_cast<Unit>(code_point);
  }
}

}  // namespace

std::optional<Shape> measure(std::string_view bytes) noexcept {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  Shape shape;
  std::size_t i = 0;
  unsigned char ascii_high = 0;
  while (i < size) {
    const std::size_t ascii_end = skip_ascii(in, size, i);
    if (ascii_end > i) {
      shape.length += ascii_end - i;
      // ASCII bytes are not compared one by one: seeing any sets 0x7F as their bound, so "abc"
      // reports a largest code point of 0x7F, not 0x63.
      ascii_high = 0x7f;
      i = ascii_end;
      continue;
    }
    char32_t code_point = 0;
    const std::size_t taken = sequence(in + i, size - i, code_point);
    if (taken == 0) return std::nullopt;
    i += taken;
    ++shape.length;
    if (code_point > shape.largest_code_point) shape.largest_code_point = code_point;
  }
  if (ascii_high > shape.largest_code_point) shape.largest_code_point = ascii_high;
  return shape;
}

void decode_to(std::string_view bytes, std::uint8_t* out) noexcept { decode_units(bytes, out); }
void decode_to(std::string_view bytes, std::uint16_t* out) noexcept { decode_units(bytes, out); }
void decode_to(std::string_view bytes, std::uint32_t* out) noexcept { decode_units(bytes, out); }

}  // namespace vyr::utf8
