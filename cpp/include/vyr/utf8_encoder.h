// UTF-8 of code points held as fixed-width code units: the three storage kinds of the
// interpreter's str (one, two or four bytes a code point), encoded as "surrogatepass" encodes
// them. Every unit is one code point (at most U+10FFFF); a surrogate unit is a lone surrogate and
// gets the three-byte form any other code point of its range gets, so no unit ever pairs with the
// next one and a text may be encoded in slices cut anywhere.
//
// The encoder works a block of units at a time (a word of eight bytes, or a 16- or 32-byte vector
// on x86-64 processors that have SSSE3 or AVX2, chosen at run time); blocks that are all ASCII,
// all two-byte or all three-byte take a path of their own. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyr::text {

// The most UTF-8 bytes one code unit of the given width can need: a one-byte unit is below
// U+0100 (two bytes), a two-byte unit below U+10000 (three), a four-byte unit anything (four).
template <class Unit>
inline constexpr std::size_t kMaxUtf8PerUnit = sizeof(Unit) == 1   ? 2
                                               : sizeof(Unit) == 2 ? 3
                                                                   : 4;

// Exact number of UTF-8 bytes of `count` units.
std::size_t utf8_size(const std::uint8_t* units, std::size_t count) noexcept;
std::size_t utf8_size(const std::uint16_t* units, std::size_t count) noexcept;
std::size_t utf8_size(const std::uint32_t* units, std::size_t count) noexcept;

// Writes the UTF-8 of `count` units to `out` and returns the end of what it wrote. `out` must have
// room for count * kMaxUtf8PerUnit<Unit> bytes: the vector paths store whole vectors and may write
// scratch bytes anywhere in that room past the returned end.
char* encode_utf8(const std::uint8_t* units, std::size_t count, char* out) noexcept;
char* encode_utf8(const std::uint16_t* units, std::size_t count, char* out) noexcept;
char* encode_utf8(const std::uint32_t* units, std::size_t count, char* out) noexcept;

// The encoder's implementations, so that tests and benchmarks can run each one the processor
// has; encode_utf8 above runs the fastest available.
enum class Utf8Encoder { scalar, ssse3, avx2 };

// Whether this build has the implementation and the processor can run it (scalar always).
bool available(Utf8Encoder encoder) noexcept;

// encode_utf8 through `encoder` when it is available, otherwise through the scalar one.
char* encode_utf8(Utf8Encoder encoder, const std::uint8_t* units, std::size_t count,
                  char* out) noexcept;
char* encode_utf8(Utf8Encoder encoder, const std::uint16_t* units, std::size_t count,
                  char* out) noexcept;
char* encode_utf8(Utf8Encoder encoder, const std::uint32_t* units, std::size_t count,
                  char* out) noexcept;

}  // namespace vyr::text
