#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/errors.h"
#include "vyr/salts.h"

namespace {

using vyr::salts::Salts;

Salts extract(std::string_view key, std::string_view weight_text) {
  return vyr::salts::extract(key, weight_text, vyr::weight::read_ascii_digit);
}

std::string message_of(std::string_view key, std::string_view weight_text) {
  try {
    extract(key, weight_text);
  } catch (const vyr::Error& error) {
    EXPECT_EQ(error.kind(), vyr::ErrorKind::value);
    return error.what();
  }
  return "no error";
}

// A non-negative integer of any size as its decimal digits, least significant first: the exact
// arithmetic the salts table is written in, with no compiler's wide integer type.
class Decimal {
 public:
  explicit Decimal(std::string_view text) {
    for (auto digit = text.rbegin(); digit != text.rend(); ++digit) digits_.push_back(*digit - '0');
  }
  explicit Decimal(std::uint64_t value) : Decimal(std::to_string(value)) {}

  friend Decimal operator+(const Decimal& a, const Decimal& b) {
    Decimal sum;
    int carry = 0;
    for (std::size_t i = 0; i < std::max(a.digits_.size(), b.digits_.size()) || carry; ++i) {
      const int digit = a.at(i) + b.at(i) + carry;
      sum.digits_.push_back(digit % 10);
      carry = digit / 10;
    }
    return sum;
  }
  friend Decimal operator*(const Decimal& a, const Decimal& b) {
    Decimal product;
    product.digits_.assign(a.digits_.size() + b.digits_.size(), 0);
    for (std::size_t i = 0; i < a.digits_.size(); ++i) {
      int carry = 0;
      for (std::size_t j = 0; j < b.digits_.size() || carry; ++j) {
        const int digit = product.digits_[i + j] + a.at(i) * b.at(j) + carry;
        product.digits_[i + j] = digit % 10;
        carry = digit / 10;
      }
    }
    return product;
  }
  int units() const { return at(0); }

 private:
  Decimal() = default;
  int at(std::size_t i) const { return i < digits_.size() ? digits_[i] : 0; }
  std::vector<int> digits_;
};

// The salts table read literally, in exact arithmetic.
Salts reference(std::uint64_t key_length, std::uint64_t ascii_sum, const std::string& weight_text) {
  const Decimal weight(weight_text);
  const Decimal length(key_length);
  const Decimal sum(ascii_sum);
  const auto pick = [](const Decimal& raw, std::int64_t fallback) -> std::int64_t {
    return raw.units() != 0 ? raw.units() : fallback;
  };
  const std::int64_t tens = weight_text.size() < 2 ? 1 : weight_text[weight_text.size() - 2] - '0';
  return Salts{pick(length, 1),
               pick(weight, 1),
               pick(sum, 1),
               pick(length + weight, 1),
               tens != 0 ? tens : 1,
               pick(sum + weight, 2),
               pick(Decimal((key_length % 10) * ((key_length / 10) % 10)), 4),
               pick(length * weight, 1),
               pick(Decimal(ascii_sum ^ key_length), 5),
               pick(weight * sum, 3)};
}

std::uint64_t ascii_sum(std::string_view ascii) {
  std::uint64_t sum = 0;
  for (unsigned char c : ascii) sum += c;
  return sum;
}

TEST(Salts, WorkedExample) {
  // "abcdefgh": 8 characters whose code points (97..104) sum to 804; weight 12.
  ASSERT_EQ(ascii_sum("abcdefgh"), 804u);
  EXPECT_EQ(extract("abcdefgh", "12"), (Salts{8, 2, 4, 1, 1, 6, 4, 6, 2, 8}));
}

TEST(Salts, MatchesExactArithmeticOfTheTable) {
  const std::vector<std::string> keys = {"abcdefgh", "zzzzzzzzzz", "personal-key-0001",
                                         "A1b2C3d4E5f6G7h8I9j0", "~~~~~~~~~~~~~~~~~~~~~~~~~"};
  const std::vector<std::string> weights = {"1",
                                            "7",
                                            "10",
                                            "12",
                                            "105",
                                            "999",
                                            "1000",
                                            "17000000001234567",
                                            "1700000000000123",      // 16 digits, the usual size
                                            "99999999999999999999",  // 20 digits, beyond 64 bits
                                            "1234567890123456789012345",  // 25 digits
                                            "987654321098765432109876543210"};
  for (const auto& key : keys) {
    for (const auto& weight : weights) {
      EXPECT_EQ(extract(key, weight), reference(key.size(), ascii_sum(key), weight))
          << key << " / " << weight;
    }
  }
}

TEST(Salts, KnownAnswersBeyondSixtyFourBits) {
  // Computed once with Python's exact integers from the salts table.
  EXPECT_EQ(extract("abcdefgh", "12345678901234567890"), (Salts{8, 1, 4, 8, 9, 4, 4, 1, 2, 3}));
  EXPECT_EQ(extract("abcdefgh", "1234567890123456789012345"),
            (Salts{8, 5, 4, 3, 4, 9, 4, 1, 2, 3}));
  // 17 code points in 25 bytes.
  EXPECT_EQ(extract("personal_key_长度十二", std::string(60, '9')),
            (Salts{7, 9, 9, 6, 9, 8, 7, 3, 2, 1}));
}

TEST(Salts, CodePointsCountForLengthAndSum) {
  // "中文密钥abcd": 8 code points (12 + 4 bytes), sum 20013+25991+23494+38053+394 = 107945.
  const std::string key =
      "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86\xE9\x92\xA5"
      "abcd";
  EXPECT_EQ(extract(key, "12"), reference(8, 107945, "12"));
  // A lone surrogate (U+D800 as ED A0 80) and an emoji (U+1F600) count as one character each.
  const std::string odd =
      "\xED\xA0\x80\xF0\x9F\x98\x80"
      "abcdef";
  EXPECT_EQ(extract(odd, "4321"), reference(8, 0xD800 + 0x1F600 + ascii_sum("abcdef"), "4321"));
  EXPECT_EQ(message_of("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86"
                       "abcd",
                       "12"),
            "个人密钥必须至少8位字符");  // 7 code points although 13 bytes
}

TEST(Salts, ShortKeyIsCheckedFirst) {
  EXPECT_EQ(message_of("", "12"), "个人密钥必须至少8位字符");
  EXPECT_EQ(message_of("abcdefg", "12"), "个人密钥必须至少8位字符");
  EXPECT_EQ(message_of("abcdefg", "0"), "个人密钥必须至少8位字符");
  EXPECT_EQ(message_of("abcdefg", "-5"), "个人密钥必须至少8位字符");
  EXPECT_EQ(message_of("abcdefgh", "12"), "no error");
}

TEST(Salts, WeightMustBePositive) {
  for (const char* weight : {"0", "-1", "-12345678901234567890", "", "00", "12a"}) {
    EXPECT_EQ(message_of("abcdefgh", weight), "权重参数必须是正整数") << weight;
  }
}

TEST(Salts, Salt5IsTheTensDigitOrOne) {
  EXPECT_EQ(extract("abcdefgh", "7")[4], 1);    // one digit: no tens digit
  EXPECT_EQ(extract("abcdefgh", "105")[4], 1);  // tens digit 0 takes the fallback
  EXPECT_EQ(extract("abcdefgh", "1234")[4], 3);
  EXPECT_EQ(extract("abcdefgh", "90")[4], 9);
}

TEST(Salts, Salt5GoesThroughTheReader) {
  std::vector<std::string> seen;
  const auto recording = [&](std::string_view character) -> std::int64_t {
    seen.emplace_back(character);
    return 7;
  };
  EXPECT_EQ(vyr::salts::extract("abcdefgh", "1234", recording)[4], 7);
  EXPECT_EQ(seen, std::vector<std::string>{"3"});

  seen.clear();
  EXPECT_EQ(vyr::salts::extract("abcdefgh", "5", recording)[4], 1);
  EXPECT_TRUE(seen.empty());  // a one-digit weight reads nothing

  const auto zero = [](std::string_view) -> std::int64_t { return 0; };
  EXPECT_EQ(vyr::salts::extract("abcdefgh", "1234", zero)[4], 1);
  const auto failing = [](std::string_view) -> std::int64_t { throw std::runtime_error("reader"); };
  EXPECT_THROW(vyr::salts::extract("abcdefgh", "1234", failing), std::runtime_error);
  // The checks come before any reading.
  EXPECT_THROW(vyr::salts::extract("short", "1234", failing), vyr::Error);
}

TEST(Salts, Salt7ByKeyLength) {
  for (std::size_t length = 8; length < 10; ++length) {
    EXPECT_EQ(extract(std::string(length, 'k'), "12")[6], 4) << length;
  }
  EXPECT_EQ(extract(std::string(10, 'k'), "12")[6], 4);   // 0 * 1
  EXPECT_EQ(extract(std::string(23, 'k'), "12")[6], 6);   // 3 * 2
  EXPECT_EQ(extract(std::string(25, 'k'), "12")[6], 4);   // 5 * 2 = 10, units 0
  EXPECT_EQ(extract(std::string(199, 'k'), "12")[6], 1);  // 9 * 9 = 81
}

TEST(Salts, EverySaltIsADigitFromOneToNine) {
  for (std::size_t length = 8; length < 40; ++length) {
    for (const char* weight : {"1", "10", "100", "1700000000000123", "99999999999999999999"}) {
      for (std::int64_t salt :
           extract(std::string(length, static_cast<char>('!' + length)), weight)) {
        EXPECT_GE(salt, 1);
        EXPECT_LE(salt, 9);
      }
    }
  }
}

TEST(Salts, NamesAndMessages) {
  EXPECT_EQ(vyr::salts::kNames.front(), "salt1");
  EXPECT_EQ(vyr::salts::kNames.back(), "salt10");
  EXPECT_EQ(vyr::salts::missing_salt_message("3"), "动态盐3不存在");
  EXPECT_EQ(vyr::salts::kSaltNumberRangeMessage, "动态盐编号必须在1-5之间");
}

}  // namespace
