// Base64 text (RFC 4648 standard alphabet, "=" padding, no line breaks).
//
// Decoding takes only canonical text, the text encode() writes: whole groups of four alphabet
// characters, "=" only as the last one or two characters of the text, and the bits that padding
// leaves unused all zero. Every stored ciphertext is canonical. Any other text is refused, not
// decoded: reading it is defined as what the interpreter's lenient decoder (base64.b64decode) does,
// which changes between interpreter versions (padding inside a text, excess data), so the caller
// hands such a text to that decoder (the binding: the running interpreter's own).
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

namespace vyr::base64 {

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
// its parts, cut anywhere).
class Decoder {
 public:
  explicit Decoder(Kernel kernel = Kernel::best) noexcept : kernel_(kernel) {}

  // Decodes the next part of the text to `out` (room for decoded_size_bound(part.size()) bytes)
  // and returns the bytes written. Once a character shows that the text is not canonical, nothing
  // more is decoded and canonical() is false.
  std::size_t update(std::string_view part, std::uint8_t* out);

  // Whether the parts so far are (the start of) a canonical text.
  bool canonical() const noexcept { return canonical_; }

  // After the last part: whether the whole text was canonical.
  bool finish() const noexcept;

  // Total bytes decoded so far.
  std::size_t decoded() const noexcept { return decoded_; }

 private:
  Kernel kernel_;
  bool canonical_ = true;
  bool ended_ = false;  // the padding has completed the last group
  int quad_pos_ = 0;    // characters of the current group seen so far
  int pads_ = 0;        // "=" seen in the current group
  std::uint32_t left_ = 0;
  std::size_t decoded_ = 0;
};

// The bytes of a canonical `text`; nullopt for any other text.
std::optional<std::string> decode(std::string_view text, Kernel kernel = Kernel::best);

}  // namespace vyr::base64
