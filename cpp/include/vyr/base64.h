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
// Failures are vyr::Error (kind value) with the interpreter's texts, or vyr::Failure values where
// a function says so.
//
// Both directions have a vector kernel (AVX2, chosen at run time on x86-64 when the processor has
// it) and a portable one; they give the same results for every input. The vector decoder takes
// only runs of 32 alphabet characters and leaves everything else to the portable rules.
//
// Thread safety: pure functions; a Decoder belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/errors.h"

namespace vyr::base64 {

inline constexpr std::string_view kNonAsciiMessage =
    "string argument should contain only ASCII characters";
inline constexpr std::string_view kIncorrectPaddingMessage = "Incorrect padding";

// Which code does the work: the fastest the processor runs, or the portable one (which tests
// compare against).
enum class Kernel { best, portable };

// Whether Kernel::best is a vector kernel on this processor.
bool has_vector_kernel() noexcept;

// Length of the encoding of `size` bytes.
constexpr std::size_t encoded_size(std::size_t size) { return (size + 2) / 3 * 4; }

// Room that decoding `text_size` characters needs: at most three bytes for every four characters,
// and a group left unfinished by an earlier part can add up to three.
constexpr std::size_t decoded_size_bound(std::size_t text_size) { return text_size / 4 * 3 + 3; }

// Writes encoded_size(size) characters to `out`.
void encode_to(const std::uint8_t* data, std::size_t size, char* out,
               Kernel kernel = Kernel::best) noexcept;
std::string encode(std::string_view bytes, Kernel kernel = Kernel::best);

// Decoding in parts, for callers that use the bytes as they come (a text is the concatenation of
// its parts, cut anywhere). Expected failures come back as values.
class Decoder {
 public:
  explicit Decoder(Kernel kernel = Kernel::best) noexcept : kernel_(kernel) {}

  // Decodes the next part of the text to `out` (room for decoded_size_bound(part.size()) bytes)
  // and returns the bytes written, or the failure (a character beyond ASCII). Once padding has
  // ended the input, later parts are only checked for such characters.
  std::size_t update(std::string_view part, std::uint8_t* out, std::optional<Failure>& failure);

  // After the last part: the failure of an unfinished last group, if any.
  std::optional<Failure> finish() const;

  // Total bytes decoded so far.
  std::size_t decoded() const noexcept { return decoded_; }

 private:
  Kernel kernel_;
  bool ended_ = false;  // padding ended the input
  int quad_pos_ = 0;    // characters of the current group seen so far
  int pads_ = 0;        // "=" seen since the group's last character
  std::uint32_t left_ = 0;
  std::size_t decoded_ = 0;
};

// The bytes of `text`, which is UTF-8; see above for the rules.
std::string decode(std::string_view text, Kernel kernel = Kernel::best);

}  // namespace vyr::base64
