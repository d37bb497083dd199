#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vyr/cognition.h"
#include "vyr/digest.h"
#include "vyr/errors.h"

namespace {

using Credentials = vyr::AccountPassword;
using vyr::cognition::FieldValue;
using vyr::cognition::RuleField;
using vyr::cognition::Salt;
using vyr::cognition::Salts;

const std::string kDisk = "DISK_ID_PLACEHOLDER";
// 64 distinct characters, so that every cut shows where it was taken.
const std::string kMarked = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";

std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A rule held as texts; an empty text is an absent field.
struct Rule {
  std::string rule_type = {};
  std::string info_owner = {};
  std::string diff1 = {};
  std::string diff2 = {};
  std::string diff3 = {};
  std::map<int, std::string> ext = {};
  std::vector<std::string>* reads = nullptr;

  FieldValue operator()(RuleField field, int index) const {
    static const char* const kNames[] = {"rule_type", "info_owner", "diff1", "diff2", "diff3"};
    const auto slot = static_cast<std::size_t>(field);
    if (reads != nullptr) {
      reads->push_back(field == RuleField::ext_field ? std::to_string(index) : kNames[slot]);
    }
    const std::string* texts[] = {&rule_type, &info_owner, &diff1, &diff2, &diff3};
    std::string value;
    if (field == RuleField::ext_field) {
      if (auto found = ext.find(index); found != ext.end()) value = found->second;
    } else {
      value = *texts[slot];
    }
    return value.empty() ? FieldValue::absent() : FieldValue::of(value);
  }
};

std::int64_t read_digit(std::string_view character) {
  if (character.size() != 1 || character[0] < '0' || character[0] > '9') {
    throw vyr::Error(vyr::ErrorKind::value, "not a digit");
  }
  return character[0] - '0';
}

Salts salts_of(std::initializer_list<std::int64_t> values) {
  Salts salts;
  salts.fill(Salt::of(1));
  std::size_t i = 0;
  for (std::int64_t value : values) salts[i++] = Salt::of(value);
  return salts;
}

// salt1 ... salt10 = 3, 4, 2, 5, 6, 7, 8, 9, 1, 2
const Salts kSalts = salts_of({3, 4, 2, 5, 6, 7, 8, 9, 1, 2});

Credentials derive(const Rule& rule, std::string_view weight, const Salts& salts,
                   std::vector<std::string>* hashed = nullptr, const std::string* fixed = nullptr) {
  return vyr::cognition::derive_credentials(
      rule, vyr::cognition::kHostImprint, weight, salts,
      [&](std::string_view text) {
        if (hashed != nullptr) hashed->emplace_back(text);
        return fixed != nullptr ? *fixed : vyr::sha256_hex(text);
      },
      read_digit);
}

TEST(Cognition, KnownAnswersOfTheHashedLayout) {
  const Rule rule{"fact", "alice", "d1", "d2", "d3", {}};
  std::vector<std::string> hashed;
  // hashlib digest d of the text below: d[0:5] + d[-3:] and d[6:13] + d[-4:].
  const Credentials credentials = derive(rule, vyr::cognition::kDefaultWeightText, kSalts, &hashed);
  EXPECT_EQ(hashed.at(0), "fact" + repeated(kDisk, 4) + "alice" + repeated("d1", 2) +
                              repeated("d2", 5) + repeated("d3", 6));
  EXPECT_EQ(credentials.account, "8d2ea014");
  EXPECT_EQ(credentials.password, "9e9d131f014");

  // A "0" at the ninth digit drops the rule type.
  const Credentials zero = derive(rule, "1765432109876543", kSalts);
  EXPECT_EQ(zero.account, "a61d1f80");
  EXPECT_EQ(zero.password, "9a61d1f2f80");
}

TEST(Cognition, ExtensionFieldsFollowTheSaltCycle) {
  Salts salts = salts_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  const Rule rule{"", "", "", "", "", {{1, "a"}, {9, "b"}, {10, "c"}, {11, "d"}, {30, "e"}}};
  std::vector<std::string> hashed;
  derive(rule, "", salts, &hashed);
  EXPECT_EQ(hashed.at(0), repeated(kDisk, 2) + "aaa" + "bb" + "c" + "ddd" + "e");
}

TEST(Cognition, OnlyTextByAPlainIntegerIsRepeatedNatively) {
  // diff1 is no text, salt4 (for diff2) is not plain, the rest repeats as text.
  struct Call {
    FieldValue value;
    int salt_number;
  };
  std::vector<Call> calls;
  Salts salts = kSalts;
  salts[3] = Salt::odd();
  const auto rule = [](RuleField field, int) {
    if (field == RuleField::diff1) return FieldValue::other(7);
    if (field == RuleField::diff2) return FieldValue::of("d2");
    if (field == RuleField::rule_type) return FieldValue::of("t");
    return FieldValue::absent();
  };
  vyr::cognition::Operations operations;
  operations.multiply = [&](const FieldValue& value, const Salt&, int salt_number) {
    calls.push_back({value, salt_number});
    return FieldValue::of("<" + std::to_string(salt_number) + ">");
  };
  operations.length_reaches = [](std::size_t, int) { return false; };
  std::vector<std::string> hashed;
  vyr::cognition::derive_credentials(
      rule, vyr::cognition::kHostImprint, "123456789", salts,
      [&](std::string_view text) {
        hashed.emplace_back(text);
        return kMarked;
      },
      read_digit, operations);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value.kind, FieldValue::Kind::other);
  EXPECT_EQ(calls[0].value.handle, 7u);
  EXPECT_EQ(calls[0].salt_number, 3);
  EXPECT_EQ(calls[1].value.text, "d2");
  EXPECT_EQ(calls[1].salt_number, 4);
  EXPECT_EQ(hashed.at(0), repeated("t", 9) + repeated(kDisk, 4) + "<3><4>");
}

TEST(Cognition, ReadsInTheInterpretersOrder) {
  std::vector<std::string> reads;
  std::vector<std::string> digits;
  Rule rule;
  rule.reads = &reads;
  vyr::cognition::derive_credentials(
      rule, "", "123456789", salts_of({1, 1, 1, 3, 5}),
      [&](std::string_view) {
        reads.push_back("hash");
        return kMarked;
      },
      [&](std::string_view character) {
        digits.emplace_back(character);
        reads.push_back("digit");
        return read_digit(character);
      });
  std::vector<std::string> expected = {"digit", "rule_type", "info_owner",
                                       "diff1", "diff2",     "diff3"};
  for (int i = 1; i <= 30; ++i) expected.push_back(std::to_string(i));
  expected.insert(expected.end(), {"hash", "digit", "digit"});
  EXPECT_EQ(reads, expected);
  EXPECT_EQ(digits, (std::vector<std::string>{"9", "3", "5"}));
}

TEST(Cognition, CutsFollowTheSlicingRules) {
  struct Case {
    std::string weight;
    Salts salts;
    std::string account, password;
  };
  constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {"1234567893", salts_of({3, 4, 1, 5, 6}), "45678Z+-", "56789abYZ+-"},
      {"1034567890", salts_of({1, 9, 1, 2, 10}), "01234-", "0123456TUVWXYZ+-"},  // "0" -> 1
      {"123", salts_of({1, 1, 1, 5, 6}), "01234-", "0123456-"},  // beyond the weight: 1
      {"1234567893", salts_of({0, -2, 1, 1, 1}), "01234" + kMarked, "0123456" + kMarked.substr(2)},
      {"1234567893", salts_of({1, 1, 1, 0, -2}), "23456-", "789abcd-"},  // weight[-1], [-3]
      {"1234567893", salts_of({kHuge, -kHuge, 1, 1, 1}), "01234" + kMarked, "0123456"},
  };
  for (const auto& c : cases) {
    const Credentials credentials = derive(Rule{}, c.weight, c.salts, nullptr, &kMarked);
    EXPECT_EQ(credentials.account, c.account) << c.weight;
    EXPECT_EQ(credentials.password, c.password) << c.weight;
  }
}

TEST(Cognition, CutsCountCodePoints) {
  std::string digest;
  for (int i = 0; i < 32; ++i) digest += "\xE4\xB8\xAD\xE6\x96\x87";  // "中文"
  const Credentials credentials =
      derive(Rule{}, "1234567893", salts_of({2, 3, 1, 2, 3}), nullptr, &digest);
  const std::string zh = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";
  EXPECT_EQ(credentials.account, wen + zh + wen + zh + wen + zh + wen);
  EXPECT_EQ(credentials.password, zh + wen + zh + wen + zh + wen + zh + wen + zh + wen);
}

TEST(Cognition, ShortDigestFails) {
  for (const std::string& digest : {std::string(), std::string(63, 'a')}) {
    try {
      derive(Rule{"fact"}, "", kSalts, nullptr, &digest);
      FAIL() << "no failure for " << digest.size() << " characters";
    } catch (const vyr::Error& error) {
      EXPECT_EQ(error.kind(), vyr::ErrorKind::value);
      EXPECT_STREQ(error.what(), "哈希计算失败");
    }
  }
}

// The kind of the failure of `derive`, or nothing.
std::optional<vyr::ErrorKind> failure(const Rule& rule, const Salts& salts,
                                      std::string_view weight = "1234567893") {
  try {
    derive(rule, weight, salts, nullptr, &kMarked);
  } catch (const vyr::Error& error) {
    return error.kind();
  }
  return std::nullopt;
}

TEST(Cognition, SaltsThatAreNotPlainGoToTheCallersOperations) {
  // salt1 = odd (a tail), salt2 = 2, salt3 = odd (diff1's count), salt4 = odd (a digit
  // position), salt5 = 3 (a plain digit position).
  Salts salts = salts_of({0, 2, 0, 0, 3});
  salts[0] = salts[2] = salts[3] = Salt::odd();
  std::vector<std::string> calls;
  vyr::cognition::Operations operations;
  operations.multiply = [&](const FieldValue& value, const Salt& salt, int salt_number) {
    EXPECT_FALSE(salt.plain);
    calls.push_back("multiply " + value.text + " " + std::to_string(salt_number));
    return FieldValue::of("M");
  };
  operations.length_reaches = [&](std::size_t length, int salt_number) {
    calls.push_back("reaches " + std::to_string(length) + " " + std::to_string(salt_number));
    return true;
  };
  operations.character_at = [&](int salt_number) {
    calls.push_back("character " + std::to_string(salt_number));
    return std::string("7");
  };
  operations.tail_length = [&](int salt_number) {
    calls.push_back("tail " + std::to_string(salt_number));
    return std::int64_t{2};
  };
  std::vector<std::string> hashed;
  const Credentials credentials = vyr::cognition::derive_credentials(
      Rule{"", "", "d1"}, "|disk", "1234567890", salts,
      [&](std::string_view text) {
        hashed.emplace_back(text);
        return kMarked;
      },
      read_digit, operations);
  EXPECT_EQ(hashed.at(0), "diskdiskM");
  EXPECT_EQ(calls,
            (std::vector<std::string>{"multiply d1 3", "reaches 10 4", "character 4", "tail 1"}));
  // digit 7 at salt4: the account starts at 6; digit 3 (position salt5 = 3) for the password.
  EXPECT_EQ(credentials.account, "6789a+-");
  EXPECT_EQ(credentials.password, "2345678+-");
}

TEST(Cognition, WithoutOperationsASaltThatIsNotPlainFailsWithAKindOnly) {
  using vyr::ErrorKind;
  const Rule with_diff1{"", "", "d1"};
  Salts salts = kSalts;
  salts[2] = Salt::odd();  // salt3 repeats diff1
  EXPECT_EQ(failure(with_diff1, salts), ErrorKind::type);
  EXPECT_EQ(failure(Rule{}, salts), std::nullopt);  // an unused salt never fails

  for (std::size_t used : {0, 1, 3, 4}) {  // salt1, salt2 (the disk id), salt4, salt5
    salts = kSalts;
    salts[used] = Salt::odd();
    EXPECT_EQ(failure(Rule{}, salts), ErrorKind::type) << used;
  }
  salts = kSalts;
  salts[3] = Salt::of(-20);  // weight[-21] of a text of 10
  EXPECT_EQ(failure(Rule{}, salts), ErrorKind::index);
  salts[3] = Salt::of(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(failure(Rule{}, salts), ErrorKind::index);
  salts[3] = Salt::of(11);  // beyond the weight text: digit 1
  EXPECT_EQ(failure(Rule{}, salts), std::nullopt);
}

TEST(Cognition, APositionOutsideTheWeightTextIsTheCallersToRead) {
  Salts salts = kSalts;
  salts[4] = Salt::of(-20);
  vyr::cognition::Operations operations;
  std::vector<int> asked;
  operations.character_at = [&](int salt_number) -> std::string {
    asked.push_back(salt_number);
    throw std::out_of_range("the caller's failure");
  };
  EXPECT_THROW(vyr::cognition::derive_credentials(
                   Rule{}, "", "1234567893", salts, [](std::string_view) { return kMarked; },
                   read_digit, operations),
               std::out_of_range);
  EXPECT_EQ(asked, std::vector<int>{5});
}

TEST(Cognition, RepetitionBeyondAnIndexIsTheCallers) {
  Salts salts = kSalts;
  salts[2] = Salt::of(std::numeric_limits<std::int64_t>::max() / 2);
  EXPECT_EQ(failure(Rule{"", "", "abc"}, salts), vyr::ErrorKind::overflow);

  vyr::cognition::Operations operations;
  std::vector<int> multiplied;
  operations.multiply = [&](const FieldValue&, const Salt& salt, int salt_number) {
    EXPECT_TRUE(salt.plain);
    multiplied.push_back(salt_number);
    return FieldValue::of("");
  };
  vyr::cognition::derive_credentials(
      Rule{"", "", "abc"}, "", "1", salts, [](std::string_view) { return kMarked; }, read_digit,
      operations);
  EXPECT_EQ(multiplied, std::vector<int>{3});
}

TEST(Cognition, FieldThatIsNotTextFailsAtTheJoin) {
  std::vector<std::string> reads;
  const auto rule = [&](RuleField field, int index) {
    reads.push_back(std::to_string(index));
    if (field == RuleField::diff1) return FieldValue::other(11);
    if (field == RuleField::diff2) return FieldValue::other(12);
    return FieldValue::absent();
  };
  const auto hashed = [](std::string_view) -> vyr::DigestText { throw std::logic_error("hashed"); };
  EXPECT_THROW(vyr::cognition::derive_credentials(rule, vyr::cognition::kHostImprint, "1", kSalts,
                                                  hashed, read_digit),
               vyr::Error);
  EXPECT_EQ(reads.size(), 35u);  // every field was read first

  vyr::cognition::Operations operations;
  operations.multiply = [](const FieldValue& value, const Salt&, int) { return value; };
  std::vector<std::size_t> failed;
  operations.join_failure = [&](std::size_t item, std::size_t handle) {
    failed = {item, handle};
    throw std::domain_error("the caller's join");
  };
  EXPECT_THROW(vyr::cognition::derive_credentials(rule, vyr::cognition::kHostImprint, "1", kSalts,
                                                  hashed, read_digit, operations),
               std::domain_error);
  // Item 0 is the disk id; the first value that is not text fails.
  EXPECT_EQ(failed, (std::vector<std::size_t>{1, 11}));
}

TEST(Cognition, DiskIdIsTheSecondItem) {
  for (const auto& [host_imprint, disk] : std::vector<std::pair<std::string, std::string>>{
           {"a|b|c", "b"}, {"a|b", "b"}, {"|", ""}, {"abc", ""}, {"a||c", ""}}) {
    std::vector<std::string> hashed;
    vyr::cognition::derive_credentials(
        Rule{}, host_imprint, "", salts_of({1, 2}),
        [&](std::string_view text) {
          hashed.emplace_back(text);
          return kMarked;
        },
        read_digit);
    EXPECT_EQ(hashed.at(0), disk + disk) << host_imprint;
  }
}

}  // namespace
