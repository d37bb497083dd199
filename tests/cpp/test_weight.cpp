/*
 * Checks the weight-parameter helpers. A timestamp text and a random text are joined by plain
 * concatenation and split back by taking the last three characters. Further tests cover
 * positive-number and plausible-length checks, one-based digit positions counted from either end,
 * the out-of-range message, and the strict ASCII digit reader.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vyr/errors.h"
#include "vyr/weight.h"

namespace {

using vyr::weight::CountFrom;

TEST(Weight, ComposeJoinsWithoutSeparator) {
  EXPECT_EQ(vyr::weight::compose("1700000000000", "123"), "1700000000000123");
  EXPECT_EQ(vyr::weight::compose("0", "100"), "0100");
}

TEST(Weight, SplitTakesTheLastThreeCharacters) {
  const auto parts = vyr::weight::split("1700000000000123");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->timestamp_text, "1700000000000");
  EXPECT_EQ(parts->random_text, "123");
  EXPECT_EQ(parts->total_length, 16u);

  // "1000" is the shortest text that split accepts, leaving one character for the timestamp. "999"
  // and "" are refused.
  const auto smallest = vyr::weight::split("1000");
  ASSERT_TRUE(smallest);
  EXPECT_EQ(smallest->timestamp_text, "1");
  EXPECT_EQ(smallest->random_text, "000");
  EXPECT_EQ(smallest->total_length, 4u);

  const auto negative = vyr::weight::split("-123");  // the "-" is the time part's text
  ASSERT_TRUE(negative);
  // split checks only the length, not whether the characters are digits.
  EXPECT_EQ(negative->timestamp_text, "-");

  EXPECT_FALSE(vyr::weight::split("999"));
  EXPECT_FALSE(vyr::weight::split(""));
}

TEST(Weight, IsPositive) {
  // Leading zeros and any length are accepted as long as some digit is nonzero.
  for (const char* text : {"1", "10", "007", "99999999999999999999999999"}) {
    EXPECT_TRUE(vyr::weight::is_positive(text)) << text;
  }
  // Signs, spaces, letters and all-zero texts are rejected.
  for (const char* text : {"", "0", "000", "-1", "-0", "+1", "1a", " 1"}) {
    EXPECT_FALSE(vyr::weight::is_positive(text)) << text;
  }
}

TEST(Weight, PlausibleLengthsAreSixteenToTwenty) {
  EXPECT_FALSE(vyr::weight::is_plausible(std::string(15, '9')));
  // A "1" followed by fifteen zeros is sixteen characters, the minimum length. Twenty nines is the
  // maximum, and twenty-one characters fail.
  EXPECT_TRUE(vyr::weight::is_plausible("1" + std::string(15, '0')));
  EXPECT_TRUE(vyr::weight::is_plausible(std::string(20, '9')));
  EXPECT_FALSE(vyr::weight::is_plausible("1" + std::string(20, '0')));
  // This text is seventeen characters long yet fails, because a minus sign is not accepted.
  EXPECT_FALSE(vyr::weight::is_plausible("-" + std::string(16, '9')));
  EXPECT_FALSE(vyr::weight::is_plausible("0"));
  EXPECT_FALSE(vyr::weight::is_plausible("123"));
}

TEST(Weight, DigitIndexCountsFromEitherEnd) {
  const std::string text = "1700000000000123";
  EXPECT_EQ(vyr::weight::digit_index(text, "1", CountFrom::start), 0u);
  EXPECT_EQ(vyr::weight::digit_index(text, "16", CountFrom::start), 15u);
  EXPECT_EQ(vyr::weight::digit_index(text, "1", CountFrom::end), 15u);
  EXPECT_EQ(vyr::weight::digit_index(text, "16", CountFrom::end), 0u);
  // Positions are one-based. Counting from the end, "3" selects index 16 - 3 = 13.
  EXPECT_EQ(vyr::weight::digit_index(text, "3", CountFrom::end), 13u);
  for (CountFrom from : {CountFrom::start, CountFrom::end}) {
    // Zero, signed, past-length, 64-bit-overflowing, empty and non-numeric positions all give
    // nullopt rather than throwing.
    for (const char* position : {"0", "-1", "17", "-17", "18446744073709551617",
                                 "100000000000000000000000000000", "", "x"}) {
      EXPECT_EQ(vyr::weight::digit_index(text, position, from), std::nullopt) << position;
    }
  }
  // In a one-character text, position 1 from the end is index 0. An empty text has no valid
  // position.
  EXPECT_EQ(vyr::weight::digit_index("5", "1", CountFrom::end), 0u);
  EXPECT_EQ(vyr::weight::digit_index("", "1", CountFrom::start), std::nullopt);
}

TEST(Weight, PositionMessage) {
  // The position text is embedded verbatim, sign included.
  EXPECT_EQ(vyr::weight::position_message("17"), "位置17超出权重参数长度范围");
  EXPECT_EQ(vyr::weight::position_message("-3"), "位置-3超出权重参数长度范围");
  EXPECT_EQ(std::string(vyr::weight::kGenerationFailedPrefix), "权重参数生成失败: ");
}

TEST(Weight, AsciiDigitReader) {
  EXPECT_EQ(vyr::weight::read_ascii_digit("0"), 0);
  EXPECT_EQ(vyr::weight::read_ascii_digit("9"), 9);
  // Anything other than a single ASCII digit throws vyr::Error.
  EXPECT_THROW(vyr::weight::read_ascii_digit("-"), vyr::Error);
  EXPECT_THROW(vyr::weight::read_ascii_digit("12"), vyr::Error);
  EXPECT_THROW(vyr::weight::read_ascii_digit(""), vyr::Error);
}

}  // namespace
