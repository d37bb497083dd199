/*
 * Checks the code-point text helpers against the interpreter's string rules: length, ASCII
 * detection, slicing, negative indexing and tail cuts all count code points rather than bytes, and
 * an out-of-range index raises an index error that carries its operation details. kMixed holds
 * one- to four-byte sequences and a lone surrogate, so each helper sees multibyte and surrogate
 * input. The last test ties cut to slice plus last over every pairing of extreme positions, and
 * checks that shifted clamps at the 64-bit limits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "vyr/errors.h"
#include "vyr/text.h"

namespace {

using std::nullopt;

// "aé中😀" with a lone surrogate (U+D800, written ED A0 80) at the end: five code points of
// one, two, three, four and three bytes.
const std::string kMixed = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80";

TEST(Text, LengthCountsCodePoints) {
  EXPECT_EQ(vyr::text::length(""), 0u);
  EXPECT_EQ(vyr::text::length("abc"), 3u);
  EXPECT_EQ(vyr::text::length(kMixed), 5u);
  // Lengths are counted eight bytes at a time: multibyte characters straddle every word edge.
  for (std::size_t lead = 0; lead < 9; ++lead) {
    // Leads of 0 to 8 x's move kMixed's multibyte sequences to every offset inside an eight-byte
    // word. For example, lead 3 with copies 2 expects 3 + 5 * 2 = 13 code points.
    for (std::size_t copies = 1; copies < 4; ++copies) {
      std::string text(lead, 'x');
      for (std::size_t i = 0; i < copies; ++i) text += kMixed;
      EXPECT_EQ(vyr::text::length(text), lead + 5 * copies) << lead << " " << copies;
    }
  }
}

TEST(Text, AsciiIsTestedAtEveryPosition) {
  EXPECT_TRUE(vyr::text::is_ascii(""));
  for (std::size_t size = 1; size < 20; ++size) {
    // 0x7F is the largest ASCII byte and 0x80 the smallest non-ASCII one. Each size up to 19
    // therefore tests that boundary at every position, including the bytes left over past a whole
    // word.
    std::string text(size, '\x7f');
    EXPECT_TRUE(vyr::text::is_ascii(text)) << size;
    for (std::size_t position = 0; position < size; ++position) {
      std::string marked = text;
      marked[position] = '\x80';
      EXPECT_FALSE(vyr::text::is_ascii(marked)) << size << " " << position;
    }
  }
}

TEST(Text, SliceFollowsTheInterpreter) {
  struct Case {
    std::optional<std::int64_t> start, stop;
    const char* expected;
  };
  // Expected values are what "abcdef"[start:stop] gives in the interpreter.
  const Case cases[] = {
      {0, 3, "abc"},
      {2, nullopt, "cdef"},
      {nullopt, -2, "abcd"},
      {-3, nullopt, "def"},
      {-100, 2, "ab"},
      {4, 100, "ef"},
      {4, 2, ""},
      {6, nullopt, ""},
      {0, 0, ""},
      {-1, -1, ""},
      {nullopt, nullopt, "abcdef"},
  };
  // A failure prints the case as start:stop, with None for an absent bound, so it reads like the
  // interpreter slice it mirrors.
  for (const auto& c : cases) {
    EXPECT_EQ(vyr::text::slice("abcdef", c.start, c.stop), c.expected)
        << (c.start ? std::to_string(*c.start) : "None") << ":"
        << (c.stop ? std::to_string(*c.stop) : "None");
  }
}

TEST(Text, SliceCountsCodePointsNotBytes) {
  // Code points 1 and 2 are the two- and three-byte characters, so the result spans five bytes
  // even though the positions differ by two.
  EXPECT_EQ(vyr::text::slice(kMixed, 1, 3), "\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(vyr::text::slice(kMixed, -2, nullopt), "\xF0\x9F\x98\x80\xED\xA0\x80");
  // Index -1 yields the lone surrogate's three bytes unchanged.
  EXPECT_EQ(vyr::text::at(kMixed, -1), "\xED\xA0\x80");
}

TEST(Text, LastCountsFromTheEndWithTheInterpreterRules) {
  EXPECT_EQ(vyr::text::last("abcdef", 2), "ef");
  EXPECT_EQ(vyr::text::last("abcdef", 0), "abcdef");  // text[-0:] is the whole text
  EXPECT_EQ(vyr::text::last("abcdef", -2), "cdef");   // text[2:]
  // A count past the length clamps to the whole text instead of failing.
  EXPECT_EQ(vyr::text::last("abcdef", 100), "abcdef");
}

TEST(Text, IndexOutsideTheTextIsAnIndexError) {
  EXPECT_EQ(vyr::text::at("abc", 0), "a");
  try {
    vyr::text::at("abc", 3);
    FAIL() << "no error";
  } catch (const vyr::Error& error) {
    // The interpreter's own text[3] words it.
    EXPECT_EQ(error.kind(), vyr::ErrorKind::index);
    EXPECT_EQ(error.operation().kind, vyr::Operation::Kind::text_index);
    // For at("abc", 3) the operation records both the text's size and the requested index, and
    // here both are 3.
    EXPECT_EQ(error.operation().size, 3);
    EXPECT_EQ(error.operation().number, 3);
  }
}

TEST(Text, RepeatAndCodePointSum) {
  EXPECT_EQ(vyr::text::repeat("ab", 3), "ababab");
  EXPECT_EQ(vyr::text::repeat("ab", 0), "");
  // A negative count gives an empty text, as zero does.
  EXPECT_EQ(vyr::text::repeat("ab", -4), "");
  EXPECT_EQ(vyr::text::code_point_sum("abc"), 97u + 98u + 99u);
  // The lone surrogate adds its own value 0xD800 to the sum.
  EXPECT_EQ(vyr::text::code_point_sum(kMixed), 0x61u + 0xE9u + 0x4E2Du + 0x1F600u + 0xD800u);
}

TEST(Text, CutIsASliceAndATailOnEitherPath) {
  // ASCII texts are cut by byte, others by code point; both must match the two slices.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // The positions include both 64-bit limits, so arithmetic on them must not wrap.
  const std::int64_t positions[] = {kMin, -9, -3, -1, 0, 1, 3, 5, 9, kMax};
  for (const std::string& text : {std::string("abcde"), kMixed}) {
    for (std::int64_t start : positions) {
      for (std::int64_t stop : positions) {
        for (std::int64_t tail : positions) {
          EXPECT_EQ(vyr::text::cut(text, start, stop, tail),
                    vyr::text::slice(text, start, stop) + vyr::text::last(text, tail))
              << text << " " << start << " " << stop << " " << tail;
        }
      }
    }
  }
  // shifted adds and saturates: kMax - 1 + 5 stays at kMax, kMin + 1 - 5 stays at kMin, and -3 + 5
  // is 2.
  EXPECT_EQ(vyr::text::shifted(kMax - 1, 5), kMax);
  EXPECT_EQ(vyr::text::shifted(kMin + 1, -5), kMin);
  EXPECT_EQ(vyr::text::shifted(-3, 5), 2);
}

}  // namespace
