#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vyr/json_text.h"
#include "vyr/record_rules.h"

namespace {

using vyr::json::MemberView;
using vyr::json::Units;

Units latin1(const std::string& text) { return {text.data(), text.size(), 1}; }

// The written object as UTF-32, whatever width it was written in.
std::u32string write(const std::vector<MemberView>& members, int width) {
  const std::size_t size = vyr::json::object_size(members);
  std::vector<std::uint32_t> out32(size);
  std::vector<std::uint16_t> out16(size);
  std::vector<std::uint8_t> out8(size);
  std::u32string text;
  if (width == 4) {
    vyr::json::write_object(members, out32.data(), 4);
    text.assign(out32.begin(), out32.end());
  } else if (width == 2) {
    vyr::json::write_object(members, out16.data(), 2);
    text.assign(out16.begin(), out16.end());
  } else {
    vyr::json::write_object(members, out8.data(), 1);
    text.assign(out8.begin(), out8.end());
  }
  return text;
}

TEST(JsonText, WritesTheEncoderLayout) {
  const std::string name = "info_type", value = std::string("a\"b\\c\n\x01\x1f\x7f", 9);
  const std::string key = "k", digits = "-12";
  const std::vector<MemberView> members = {{latin1(name), latin1(value), true},
                                           {latin1(key), latin1(digits), false}};
  // Expected as json.dumps({"info_type": 'a"b\\c\n\x01\x1f\x7f', "k": -12}) writes it.
  const std::u32string expected =
      U"{\"info_type\": \"a\\\"b\\\\c\\n\\u0001\\u001f\x7f\", \"k\": -12}";
  for (int width : {1, 2, 4}) EXPECT_EQ(write(members, width), expected) << width;
  EXPECT_EQ(write({}, 1), U"{}");
}

TEST(JsonText, KeepsWideCodePointsAndLoneSurrogates) {
  const std::u16string wide = u"中\xD800\b";
  const std::string name = "x";
  const std::vector<MemberView> members = {{latin1(name), {wide.data(), wide.size(), 2}, true}};
  EXPECT_EQ(write(members, 2), U"{\"x\": \"中\xD800\\b\"}");
  EXPECT_EQ(write(members, 4), U"{\"x\": \"中\xD800\\b\"}");
}

// A default Units is an empty text without storage; writing it must not copy from null (found
// by fuzz_json_writer under UndefinedBehaviorSanitizer).
TEST(JsonText, WritesEmptyTextsWithoutStorage) {
  const std::vector<MemberView> members = {{Units{}, Units{}, true}};
  for (int width : {1, 2, 4}) EXPECT_EQ(write(members, width), U"{\"\": \"\"}") << width;
}

TEST(JsonText, ReadsFlatObjects) {
  const std::string text =
      " {\"a\" : \"plain\",\"b\":-0, \"c\": \"x\\u4e2d\\ud83d\\ude00\\ud800\\n\"}\n";
  const auto members = vyr::json::read_flat_object(latin1(text));
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 3u);
  const auto& plain = (*members)[0].text;
  EXPECT_FALSE(plain.decoded);
  EXPECT_EQ(text.substr(plain.begin, plain.end - plain.begin), "plain");
  EXPECT_TRUE((*members)[1].value_is_integer);
  EXPECT_EQ((*members)[1].integer, 0);
  EXPECT_EQ((*members)[2].text.code_points, U"x中\U0001F600\xD800\n");
}

TEST(JsonText, LeavesEverythingElseToTheStandardDecoder) {
  for (const char* text :
       {"", "[]", "{", "{\"a\": 1.5}", "{\"a\": 1e3}", "{\"a\": 01}",
        "{\"a\": 1234567890123456789}", "{\"a\": null}", "{\"a\": \"\x01\"}", "{\"a\": \"\\x\"}",
        "{\"a\": \"\\u12\"}", "{\"a\": 1,}", "{} x", "{'a': 1}", "{\"a\": \"open}"}) {
    EXPECT_FALSE(vyr::json::read_flat_object(latin1(text)).has_value()) << text;
  }
}

TEST(RecordRules, HexPatternAsWritten) {
  const std::string digest(64, 'a');
  EXPECT_TRUE(vyr::record::matches_hex_pattern(digest));
  EXPECT_TRUE(vyr::record::matches_hex_pattern("0123456789ABCDEFabcdef" + digest.substr(22)));
  EXPECT_TRUE(vyr::record::matches_hex_pattern(digest + "\n"));
  for (const std::string& bad : {digest.substr(1), digest + "a", digest + "\n\n", "\n" + digest,
                                 digest + "\r", digest.substr(1) + "g", std::string()}) {
    EXPECT_FALSE(vyr::record::matches_hex_pattern(bad)) << bad;
  }
}

}  // namespace
