#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vyr/digest.h"
#include "vyr/utf8_encoder.h"

namespace {

using vyr::text::Utf8Encoder;

// The encoding written out one code point at a time, as the interpreter's "surrogatepass" does.
std::string reference_utf8(const std::vector<std::uint32_t>& code_points) {
  std::string out;
  for (std::uint32_t c : code_points) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Runs `encoder` over the units in a buffer of exactly the documented room (so the sanitized
// build catches a store past it) and checks the result and the exact size against the reference.
template <class Unit>
void expect_encodes(Utf8Encoder encoder, const std::vector<std::uint32_t>& code_points,
                    const std::string& label) {
  const std::vector<Unit> units(code_points.begin(), code_points.end());
  const std::string expected = reference_utf8(code_points);
  std::vector<char> out(units.size() * vyr::text::kMaxUtf8PerUnit<Unit>);
  char* end = vyr::text::encode_utf8(encoder, units.data(), units.size(), out.data());
  ASSERT_EQ(std::string(out.data(), end), expected)
      << label << ", " << sizeof(Unit) << "-byte units, encoder " << static_cast<int>(encoder);
  ASSERT_EQ(vyr::text::utf8_size(units.data(), units.size()), expected.size()) << label;
}

constexpr std::uint32_t kEdges[] = {0x00,   0x7F,   0x80,    0xFF,    0x100,   0x7FF,
                                    0x800,  0xD7FF, 0xD800,  0xDBFF,  0xDC00,  0xDFFF,
                                    0xE000, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};

// Code points below `limit` drawn so that a block is often uniform (one length throughout, the
// vector paths' fast cases) and often mixed, with the edges between lengths over-represented.
std::vector<std::uint32_t> draw(std::mt19937& random, std::size_t length, std::uint32_t limit) {
  const std::uint32_t ranges[][2] = {
      {0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0xD800, 0xDFFF}, {0x10000, 0x10FFFF}};
  std::vector<std::uint32_t> out;
  const int style = static_cast<int>(random() % 3);  // uniform run, two lengths, anything
  const auto& run = ranges[random() % 5];
  for (std::size_t i = 0; i < length; ++i) {
    std::uint32_t c;
    const unsigned pick = random() % 8;
    if (pick == 0) {
      c = kEdges[random() % std::size(kEdges)];
    } else if (style == 0 || (style == 1 && pick < 5)) {
      c = run[0] + random() % (run[1] - run[0] + 1);
    } else {
      const auto& any = ranges[random() % 5];
      c = any[0] + random() % (any[1] - any[0] + 1);
    }
    out.push_back(c % limit);
  }
  return out;
}

TEST(Utf8Encoder, EveryEncoderMatchesTheReferenceAcrossBlockBoundaries) {
  std::vector<Utf8Encoder> encoders;
  for (Utf8Encoder encoder : {Utf8Encoder::scalar, Utf8Encoder::ssse3, Utf8Encoder::avx2}) {
    if (vyr::text::available(encoder)) encoders.push_back(encoder);
  }
  std::mt19937 random(20240613);
  for (std::size_t length = 0; length <= 100; ++length) {
    for (int trial = 0; trial < 30; ++trial) {
      const auto latin1 = draw(random, length, 0x100);
      const auto bmp = draw(random, length, 0x10000);
      const auto any = draw(random, length, 0x110000);
      const std::string label = "length " + std::to_string(length);
      for (Utf8Encoder encoder : encoders) {
        expect_encodes<std::uint8_t>(encoder, latin1, label);
        expect_encodes<std::uint16_t>(encoder, bmp, label);
        expect_encodes<std::uint32_t>(encoder, any, label);
      }
    }
  }
}

TEST(Utf8Encoder, UniformTextsOfEachLength) {
  // Long runs of one length, each once with a different code point at every position of a block
  // (the cases that leave a vector fast path for the mixed one).
  const std::uint32_t runs[] = {'a', 0xE9, 0x416, 0x4E2D, 0xD800, 0xDFFF, 0xFFFF, 0x1F600};
  for (std::uint32_t run : runs) {
    for (std::size_t odd = 0; odd <= 64; ++odd) {
      // The odd one out is ASCII in a non-ASCII run, and the widest the units hold otherwise.
      std::vector<std::uint32_t> narrow(64, run);
      std::vector<std::uint32_t> wide(64, run);
      if (odd < 64) {
        narrow[odd] = run < 0x80 ? 0xE9 : 'a';
        wide[odd] = run < 0x80 ? 0x4E2D : 'a';
      }
      const std::string label =
          "run " + std::to_string(run) + ", odd one at " + std::to_string(odd);
      for (Utf8Encoder encoder : {Utf8Encoder::scalar, Utf8Encoder::ssse3, Utf8Encoder::avx2}) {
        if (run < 0x100) expect_encodes<std::uint8_t>(encoder, narrow, label);
        if (run < 0x10000) expect_encodes<std::uint16_t>(encoder, wide, label);
        expect_encodes<std::uint32_t>(encoder, wide, label);
      }
    }
  }
}

TEST(Utf8Encoder, DigestOfUnitsIsTheDigestOfTheirEncoding) {
  // Slices of the hashed encoding end at 16 KiB of room: sizes on both sides of a slice end.
  std::mt19937 random(7);
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                             std::size_t{4097}, std::size_t{5461}, std::size_t{5462},
                             std::size_t{8192}, std::size_t{8193}, std::size_t{40000}}) {
    const auto bmp = draw(random, length, 0x10000);
    const auto any = draw(random, length, 0x110000);
    const auto latin1 = draw(random, length, 0x100);
    const std::vector<std::uint16_t> bmp_units(bmp.begin(), bmp.end());
    const std::vector<std::uint32_t> any_units(any.begin(), any.end());
    const std::vector<std::uint8_t> latin1_units(latin1.begin(), latin1.end());
    EXPECT_EQ(vyr::sha256_utf8(bmp_units.data(), length), vyr::sha256(reference_utf8(bmp)))
        << length;
    EXPECT_EQ(vyr::sha256_utf8(any_units.data(), length), vyr::sha256(reference_utf8(any)))
        << length;
    EXPECT_EQ(vyr::sha256_utf8(latin1_units.data(), length), vyr::sha256(reference_utf8(latin1)))
        << length;
  }
}

}  // namespace
