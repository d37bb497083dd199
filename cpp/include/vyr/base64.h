// Base64 text (RFC 4648 standard alphabet, "=" padding, no line breaks).
//
// Decoding is the interpreter's default, non-validating one (base64.b64decode without
// validate=True), reproduced exactly because stored texts are read with it:
//   - text holding a character beyond ASCII fails;
//   - every character outside the alphabet and "=" is dropped;
//   - "=" ends the input once a group holds two or three characters and enough "=" have come
//     since its last character ("abc=d=" decodes as "abc=", "ab=x=" as "abx="); any other "="
//     is dropped;
//   - a last group of one character, or of two or three without its padding, fails.
// Failures are vyr::Error (kind value) with the interpreter's texts.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyr::base64 {

inline constexpr std::string_view kNonAsciiMessage =
    "string argument should contain only ASCII characters";
inline constexpr std::string_view kIncorrectPaddingMessage = "Incorrect padding";

// Length of the encoding of `size` bytes.
constexpr std::size_t encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// Writes encoded_size(size) characters to `out`.
void encode_to(const std::uint8_t* data, std::size_t size, char* out);
std::string encode(std::string_view bytes);

// The bytes of `text`, which is UTF-8; see above for the rules.
std::string decode(std::string_view text);

}  // namespace vyr::base64
