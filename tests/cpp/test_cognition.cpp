/*
 * Checks derive_credentials, which joins a rule's fields, the disk id from a host imprint and
 * repeats set by a weight text and numbered salts into one text, hashes it, and cuts an account
 * and a password from the digest. The rule is any callable from a field and an index to a
 * FieldValue. The hash and the digit reader are callbacks, so a test can record what was hashed,
 * substitute a fixed digest and watch each read. Failures are vyr::Error values worded as Python
 * words them, or an Operation naming the index or repetition that failed, which failure() turns
 * into a comparable text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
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

// The disk id these tests expect derive_credentials to take from kHostImprint; how often it
// repeats in the hashed text shows which salt repeated it.
const std::string kDisk = "DISK_ID_PLACEHOLDER";
// 64 distinct characters, so that every cut shows where it was taken.
const std::string kMarked = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+-";

// A count of zero or less gives an empty text.
std::string repeated(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// A rule held as texts; an empty text is an absent field.
struct Rule {
  // An empty field reads as absent, so a default Rule has no fields at all.
  std::string rule_type = {};
  std::string info_owner = {};
  std::string diff1 = {};
  std::string diff2 = {};
  std::string diff3 = {};
  // Extension fields by index; an index with no entry reads as absent.
  std::map<int, std::string> ext = {};
  // When set, each call appends the field's name, or an extension field's index, so a test can
  // compare the order of reads.
  std::vector<std::string>* reads = nullptr;

  FieldValue operator()(RuleField field, int index) const {
    static const char* const kNames[] = {"rule_type", "info_owner", "diff1", "diff2", "diff3"};
    // The enum value of the five named fields indexes both kNames and texts, so the two tables
    // must follow the enum's order; ext_field is kept out of both tables by the checks below.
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
    // Because empty maps to absent, a present but empty field cannot be written with this struct.
    return value.empty() ? FieldValue::absent() : FieldValue::of(value);
  }
};

// Serves as the weight's digit reader: one ASCII digit gives its value, and anything else,
// including one multi-byte character, throws a value error.
std::int64_t read_digit(std::string_view character) {
  if (character.size() != 1 || character[0] < '0' || character[0] > '9') {
    throw vyr::Error(vyr::ErrorKind::value, "not a digit");
  }
  return character[0] - '0';
}

// Salts not given stay 1; e.g. salts_of({1, 2}) sets salt1 = 1, salt2 = 2 and every later salt to
// 1.
Salts salts_of(std::initializer_list<std::int64_t> values) {
  Salts salts;
  salts.fill(Salt::of(1));
  std::size_t i = 0;
  for (std::int64_t value : values) salts[i++] = Salt::of(value);
  return salts;
}

// salt1 ... salt10 = 3, 4, 2, 5, 6, 7, 8, 9, 1, 2
const Salts kSalts = salts_of({3, 4, 2, 5, 6, 7, 8, 9, 1, 2});

// Runs derive_credentials with kHostImprint and read_digit; hashed, when given, collects every
// text passed to the hash, and fixed, when given, replaces the SHA-256 hex digest so the cuts can
// be read off.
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
  // With kSalts the hashed text holds the rule type once, the disk id four times (salt2), the
  // owner once, diff1 twice (salt3), diff2 five times (salt4) and diff3 six times (salt5).
  EXPECT_EQ(hashed.at(0), "fact" + repeated(kDisk, 4) + "alice" + repeated("d1", 2) +
                              repeated("d2", 5) + repeated("d3", 6));
  EXPECT_EQ(credentials.account, "8d2ea014");
  EXPECT_EQ(credentials.password, "9e9d131f014");

  // A "0" at the ninth digit drops the rule type.
  const Credentials zero = derive(rule, "1765432109876543", kSalts);
  // The ninth digit of "1765432109876543" is "0", so the rule type repeats zero times and the
  // digest changes.
  EXPECT_EQ(zero.account, "a61d1f80");
  EXPECT_EQ(zero.password, "9a61d1f2f80");
}

TEST(Cognition, ExtensionFieldsFollowTheSaltCycle) {
  Salts salts = salts_of({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  // Only these five indices are filled; the expected text repeats field 1 three times, 9 twice, 10
  // once, 11 three times and 30 once, after the disk id twice by salt2.
  const Rule rule{"", "", "", "", "", {{1, "a"}, {9, "b"}, {10, "c"}, {11, "d"}, {30, "e"}}};
  std::vector<std::string> hashed;
  derive(rule, "", salts, &hashed);
  EXPECT_EQ(hashed.at(0), repeated(kDisk, 2) + "aaa" + "bb" + "c" + "ddd" + "e");
}

TEST(Cognition, OnlyTextByAPlainIntegerIsRepeatedNatively) {
  // diff1 is no text, salt4 (for diff2) is not plain, the rest repeats as text.
  struct Call {
    std::string value;
    int salt_number;
  };
  std::vector<Call> calls;
  Salts salts = kSalts;
  // salts[3] is salt4, the salt that repeats diff2.
  salts[3].plain = false;
  const auto rule = [](RuleField field, int) {
    if (field == RuleField::diff1) return FieldValue{FieldValue::Kind::other, "int"};
    if (field == RuleField::diff2) return FieldValue::of("d2");
    if (field == RuleField::rule_type) return FieldValue::of("t");
    return FieldValue::absent();
  };
  std::vector<std::string> hashed;
  vyr::cognition::derive_credentials(
      rule, vyr::cognition::kHostImprint, "123456789", salts,
      [&](std::string_view text) {
        hashed.emplace_back(text);
        return kMarked;
      },
      read_digit,
      [&](const FieldValue& value, const Salt&, int salt_number) {
        // This callback takes over repetition: it gets the value, the salt and the salt's number,
        // and its result is joined in place of the repeated field.
        calls.push_back({value.text, salt_number});
        return FieldValue::of("<" + std::to_string(salt_number) + ">");
      });
  // Only diff1 (not text, salt3) and diff2 (salt4 not plain) reach the callback; "t" is still
  // repeated natively, nine times by the ninth weight digit, and the disk id four times by salt2.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].value, "int");
  EXPECT_EQ(calls[0].salt_number, 3);
  EXPECT_EQ(calls[1].value, "d2");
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
  // The ninth weight digit is read first, then the five named fields, extension fields 1 to 30,
  // the hash, and two digits for the cuts.
  std::vector<std::string> expected = {"digit", "rule_type", "info_owner",
                                       "diff1", "diff2",     "diff3"};
  for (int i = 1; i <= 30; ++i) expected.push_back(std::to_string(i));
  expected.insert(expected.end(), {"hash", "digit", "digit"});
  EXPECT_EQ(reads, expected);
  // "9" is the ninth digit; salt4 = 3 and salt5 = 5 read weight[2] = "3" and weight[4] = "5",
  // since a salt names weight[salt - 1].
  EXPECT_EQ(digits, (std::vector<std::string>{"9", "3", "5"}));
}

// The account is five digest characters starting one before the digit at weight[salt4 - 1], then
// digest[-salt1:]; the password is seven characters from the digit at weight[salt5 - 1], then
// digest[-salt2:]. First case: salt4 = 5 reads "5", giving kMarked[4:9] = "45678", and salt1 = 3
// appends "Z+-".
TEST(Cognition, CutsFollowTheSlicingRules) {
  struct Case {
    std::string weight;
    Salts salts;
    std::string account, password;
  };
  constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
  // Salt 0 appends digest[-0:], the whole text, and -2 appends digest[2:]; kHuge appends the whole
  // digest and -kHuge nothing.
  const Case cases[] = {
      {"1234567893", salts_of({3, 4, 1, 5, 6}), "45678Z+-", "56789abYZ+-"},
      {"1034567890", salts_of({1, 9, 1, 2, 10}), "01234-", "0123456TUVWXYZ+-"},  // "0" -> 1
      {"123", salts_of({1, 1, 1, 5, 6}), "01234-", "0123456-"},  // beyond the weight: 1
      {"1234567893", salts_of({0, -2, 1, 1, 1}), "01234" + kMarked, "0123456" + kMarked.substr(2)},
      {"1234567893", salts_of({1, 1, 1, 0, -2}), "23456-", "789abcd-"},  // weight[-1], [-3]
      {"1234567893", salts_of({kHuge, -kHuge, 1, 1, 1}), "01234" + kMarked, "0123456"},
  };
  for (const auto& c : cases) {
    // kMarked as the digest makes every cut show the positions it took.
    const Credentials credentials = derive(Rule{}, c.weight, c.salts, nullptr, &kMarked);
    EXPECT_EQ(credentials.account, c.account) << c.weight;
    EXPECT_EQ(credentials.password, c.password) << c.weight;
  }
}

TEST(Cognition, CutsCountCodePoints) {
  std::string digest;
  // Sixty-four code points of three bytes each: salt4 = 2 reads "2", so the account starts at code
  // point 1; salt5 = 3 reads "3", so the password starts at code point 2; the tails are the last
  // two and last three code points.
  for (int i = 0; i < 32; ++i) digest += "\xE4\xB8\xAD\xE6\x96\x87";  // "中文"
  const Credentials credentials =
      derive(Rule{}, "1234567893", salts_of({2, 3, 1, 2, 3}), nullptr, &digest);
  const std::string zh = "\xE4\xB8\xAD", wen = "\xE6\x96\x87";
  EXPECT_EQ(credentials.account, wen + zh + wen + zh + wen + zh + wen);
  EXPECT_EQ(credentials.password, zh + wen + zh + wen + zh + wen + zh + wen + zh + wen);
}

TEST(Cognition, ShortDigestFails) {
  // An empty digest and one of 63 characters are both refused as a value error.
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

// The failure of `derive`, as kind and text.
std::pair<vyr::ErrorKind, std::string> failure(const Rule& rule, const Salts& salts,
                                               std::string_view weight = "1234567893") {
  try {
    derive(rule, weight, salts, nullptr, &kMarked);
  } catch (const vyr::Error& error) {
    const vyr::Operation& operation = error.operation();
    // Kind none means the error already carries its final text.
    if (operation.kind == vyr::Operation::Kind::none) return {error.kind(), error.what()};
    // The interpreter words the failures of its own operations: named here by the operation.
    const bool index = operation.kind == vyr::Operation::Kind::text_index;
    // E.g. a failed weight[-21] on ten digits becomes "text_index 10 -21".
    return {error.kind(), (index ? "text_index " : "text_repeat ") +
                              std::to_string(operation.size) + " " +
                              std::to_string(operation.number)};
  }
  // The runtime kind with "no failure" marks a return, unlike any failure checked here.
  return {vyr::ErrorKind::runtime, "no failure"};
}

TEST(Cognition, SaltsFailAsTheInterpreterDoes) {
  using vyr::ErrorKind;
  // Salt fields in order: kind, integer value, plain flag, real value, and the type name used in
  // messages.
  const Salt real{Salt::Kind::real, 0, true, 2.5, "float"};
  const Salt none{Salt::Kind::other, 0, true, 0.0, "NoneType"};
  const Salt too_large{Salt::Kind::integer, std::numeric_limits<std::int64_t>::max(), false, 0.0,
                       "int"};
  const Salt too_small{Salt::Kind::integer, std::numeric_limits<std::int64_t>::min(), false, 0.0,
                       "int"};
  const Rule with_diff1{"", "", "d1"};

  Salts salts = kSalts;
  // A real salt3 fails only when diff1 is present to be repeated; with no diff1 the same salts
  // succeed.
  salts[2] = real;  // salt3 repeats diff1
  EXPECT_EQ(failure(with_diff1, salts),
            std::pair(ErrorKind::type, std::string("can't multiply sequence by non-int of type "
                                                   "'float'")));
  EXPECT_EQ(failure(Rule{}, salts).second, "no failure");  // an unused salt never fails

  salts = kSalts;
  salts[1] = too_large;  // salt2 repeats the disk id
  EXPECT_EQ(
      failure(Rule{}, salts),
      std::pair(ErrorKind::overflow, std::string("cannot fit 'int' into an index-sized integer")));

  salts = kSalts;
  salts[3] = real;  // salt4 = 2.5: compared, then used as a position
  EXPECT_EQ(failure(Rule{}, salts),
            std::pair(ErrorKind::type, std::string("string indices must be integers, not "
                                                   "'float'")));
  // salt4 is compared with the weight's length before it is used as a position: a one-digit weight
  // takes the fallback of 1 and never indexes.
  EXPECT_EQ(failure(Rule{}, salts, "1").second, "no failure");  // 1 >= 2.5 is false

  salts[3] = none;
  EXPECT_EQ(failure(Rule{}, salts),
            std::pair(ErrorKind::type, std::string("'>=' not supported between instances of "
                                                   "'int' and 'NoneType'")));
  salts[3] = too_small;
  EXPECT_EQ(
      failure(Rule{}, salts),
      std::pair(ErrorKind::index, std::string("cannot fit 'int' into an index-sized integer")));
  // -20 - 1 = -21, beyond the ten digits of the weight.
  salts[3] = Salt::of(-20);  // text[-21]
  EXPECT_EQ(failure(Rule{}, salts), std::pair(ErrorKind::index, std::string("text_index 10 -21")));

  salts = kSalts;
  // The account's tail negates salt1, so None fails at the negation, while 2.5 negates and then
  // fails as a slice bound.
  salts[0] = real;  // salt1 as a slice bound
  EXPECT_EQ(failure(Rule{}, salts),
            std::pair(ErrorKind::type, std::string("slice indices must be integers or None or "
                                                   "have an __index__ method")));
  salts[0] = none;
  EXPECT_EQ(failure(Rule{}, salts),
            std::pair(ErrorKind::type, std::string("bad operand type for unary -: 'NoneType'")));
}

TEST(Cognition, RepetitionBeyondAnIndexFails) {
  Salts salts = kSalts;
  // Repeating three characters max / 2 times needs about 1.5 times the largest int64, reported as
  // a repetition of size 3 by that count.
  salts[2] = Salt::of(std::numeric_limits<std::int64_t>::max() / 2);
  EXPECT_EQ(
      failure(Rule{"", "", "abc"}, salts),
      std::pair(vyr::ErrorKind::overflow, "text_repeat 3 " + std::to_string(salts[2].integer)));
}

TEST(Cognition, FieldThatIsNotTextFailsAtTheJoin) {
  std::vector<std::string> reads;
  // diff1 is a list and diff2 an int; the join reports the first item that is not text.
  const auto rule = [&](RuleField field, int index) {
    reads.push_back(std::to_string(index));
    if (field == RuleField::diff1) return FieldValue{FieldValue::Kind::other, "list"};
    if (field == RuleField::diff2) return FieldValue{FieldValue::Kind::other, "int"};
    return FieldValue::absent();
  };
  try {
    // The hash throws, so an error from the join shows the join comes before hashing.
    vyr::cognition::derive_credentials(
        rule, vyr::cognition::kHostImprint, "1", kSalts,
        [](std::string_view) -> std::string { throw std::logic_error("hashed"); }, read_digit);
    FAIL() << "no failure";
  } catch (const vyr::Error& error) {
    EXPECT_EQ(error.kind(), vyr::ErrorKind::type);
    // Item 0 is the disk id.
    EXPECT_STREQ(error.what(), "sequence item 1: expected str instance, list found");
  }
  // Five named fields plus thirty extension fields.
  EXPECT_EQ(reads.size(), 35u);  // every field was read first
}

TEST(Cognition, DiskIdIsTheSecondItem) {
  // The host imprint is split on "|" and the second piece is the disk id; "abc" has no second
  // piece and "a||c" an empty one, both giving an empty id.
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
    // salt2 = 2, so the id appears twice.
    EXPECT_EQ(hashed.at(0), disk + disk) << host_imprint;
  }
}

}  // namespace
