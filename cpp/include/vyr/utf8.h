// Strict UTF-8, as the interpreter's default decoder reads it: no surrogates (U+D800..U+DFFF), no
// overlong forms, nothing beyond U+10FFFF. For building text objects from decrypted bytes without
// the interpreter: measure first, make room of the right width, then decode into it.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vyr::utf8 {

struct Shape {
  std::size_t length = 0;  // code points
  // The largest code point beyond ASCII; 0x7f when there is none (the width is all that matters
  // then), 0 for the empty text.
  char32_t largest_code_point = 0;
};

// The shape of `bytes`, or nothing when they are not strict UTF-8.
std::optional<Shape> measure(std::string_view bytes) noexcept;

// Writes the code points of `bytes`, which `measure` accepted, to `out` (room for its length),
// one unit each; the unit must hold the largest code point.
void decode_to(std::string_view bytes, std::uint8_t* out) noexcept;
void decode_to(std::string_view bytes, std::uint16_t* out) noexcept;
void decode_to(std::string_view bytes, std::uint32_t* out) noexcept;

}  // namespace vyr::utf8
