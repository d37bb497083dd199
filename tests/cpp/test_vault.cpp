/*
 * Checks the vault text helpers: reversing the first thirty code points of a key text, splitting a
 * root key into personal key and weight parameter, the three-field pipe-separated record, and
 * expanding a weight parameter into a rotation of the digits 1 to 9.
 */
#include <gtest/gtest.h>

#include <string>

#include "vyr/vault.h"

namespace {

TEST(Vault, CipherKeyTextReversesTheFirstThirtyCodePoints) {
  // sha256("P5") and its first 30 characters reversed, cut by str slicing.
  EXPECT_EQ(vyr::vault::cipher_key_text(
                "1c5e95f69bb22aef7c11683dbf81f2bab7bbf77b028014a112bc68e051ba1a79"),
            "2f18fbd38611c7fea22bb96f59e5c1");
  // Texts shorter than thirty code points are reversed whole. Multibyte characters and the lone
  // surrogate move as single units.
  EXPECT_EQ(vyr::vault::cipher_key_text("abc"), "cba");
  EXPECT_EQ(vyr::vault::cipher_key_text(""), "");
  EXPECT_EQ(vyr::vault::cipher_key_text("a\xe4\xb8\xad\xed\xa0\x80"),  // a, U+4E2D, U+D800
            "\xed\xa0\x80\xe4\xb8\xad"
            "a");
}

TEST(Vault, RootKeySplit) {
  EXPECT_FALSE(vyr::vault::has_weight_parameter(""));
  EXPECT_FALSE(vyr::vault::has_weight_parameter("no weight"));
  EXPECT_TRUE(vyr::vault::has_weight_parameter("_"));
  // The leading U+3000 and the trailing newline and U+001C are stripped, and the text then splits
  // at "_" into "P" and "5".
  const auto parts = vyr::vault::split_root_key("\xe3\x80\x80 P_5_x\n\x1c");  // U+3000 ... U+001C
  EXPECT_EQ(parts.personal_key, "P");
  EXPECT_EQ(parts.weight_param, "5");
  // U+200B is not stripped, so it remains in the personal key.
  const auto zero_width = vyr::vault::split_root_key("\xe2\x80\x8bP_5");  // U+200B stays
  EXPECT_EQ(zero_width.personal_key, "\xe2\x80\x8bP");
}

TEST(Vault, RecordLayout) {
  EXPECT_EQ(vyr::vault::join_record("P_5", "h", "i"), "P_5|h|i");
  const auto fields = vyr::vault::split_record("a||c");
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ((*fields)[1], "");
  // Exactly three fields are required, though a field may be empty.
  EXPECT_FALSE(vyr::vault::split_record("a|b").has_value());
  EXPECT_FALSE(vyr::vault::split_record("a|b|c|d").has_value());
}

TEST(Vault, WeightExpansion) {
  const vyr::vault::DigitTest ascii = [](char32_t c) { return c >= '0' && c <= '9'; };
  const vyr::vault::DigitReader read = [](std::string_view c) { return c.at(0) - '0'; };
  EXPECT_EQ(vyr::vault::expand_weight("1", ascii, read), "123456789");
  // The result is 1 to 9 rotated to begin at the first digit, so "35" starts at 3.
  EXPECT_EQ(vyr::vault::expand_weight("35", ascii, read), "345678912");
  EXPECT_EQ(vyr::vault::expand_weight("9", ascii, read), "912345678");
  // Empty text, a lone zero, a leading space or a trailing non-digit all fall back to the plain
  // 123456789.
  for (const char* unusable : {"", "0", "10", " 3", "3a"}) {
    EXPECT_EQ(vyr::vault::expand_weight(unusable, ascii, read), "123456789") << unusable;
  }
}

}  // namespace
