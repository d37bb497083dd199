#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "vyr/root_key.h"

namespace {

using namespace std::string_view_literals;

TEST(RootKey, SplitsAtTheFirstUnderscore) {
  const auto parts = vyr::root_key::split("myPersonalKey_12345");
  EXPECT_EQ(parts.personal_key, "myPersonalKey");
  EXPECT_EQ(parts.weight_text, "12345"sv);
}

TEST(RootKey, LaterUnderscoresStayInTheWeightText) {
  const auto parts = vyr::root_key::split("key_12_34");
  EXPECT_EQ(parts.personal_key, "key");
  EXPECT_EQ(parts.weight_text, "12_34"sv);
}

TEST(RootKey, NoUnderscoreIsABarePersonalKey) {
  const auto parts = vyr::root_key::split("justAKey");
  EXPECT_EQ(parts.personal_key, "justAKey");
  EXPECT_EQ(parts.weight_text, std::nullopt);

  const auto empty = vyr::root_key::split("");
  EXPECT_EQ(empty.personal_key, "");
  EXPECT_EQ(empty.weight_text, std::nullopt);
}

TEST(RootKey, EmptyParts) {
  const auto leading = vyr::root_key::split("_12345");
  EXPECT_EQ(leading.personal_key, "");
  EXPECT_EQ(leading.weight_text, "12345"sv);

  const auto trailing = vyr::root_key::split("key_");
  EXPECT_EQ(trailing.personal_key, "key");
  EXPECT_EQ(trailing.weight_text, ""sv);
}

TEST(RootKey, NonAsciiKeys) {
  const auto parts = vyr::root_key::split("\xE4\xB8\xAD\xE6\x96\x87_42");  // "中文_42"
  EXPECT_EQ(parts.personal_key, "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(parts.weight_text, "42"sv);
}

TEST(RootKey, FixedTexts) {
  EXPECT_EQ(vyr::root_key::kDefaultWeightParam, 1000);
  EXPECT_EQ(vyr::root_key::kMissingWeightMessage,
            "root_key format missing weight parameter, using default value 1000");
  EXPECT_EQ(vyr::root_key::kNonNumericWeightMessage,
            "root_key format contains non-numeric weight parameter, using default value 1000");
}

}  // namespace
