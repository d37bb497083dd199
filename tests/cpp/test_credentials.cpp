/*
 * Pins the credential derivations against known answers. user_password and site_seal digest the
 * disk text repeated by one salt, followed by the cpu text repeated by another. They then cut
 * pieces of the hex digest by slice rules that match the interpreter's: the strict path rejects
 * short digests, and the tolerant one slices with the salts as given. info_cipher joins an item's
 * fields, each repeated by a salt, in a fixed order of salt reads, and hands what plain integers
 * can't express to caller-supplied operations; virtual_credentials does the same for its four
 * salts. RecordingDigest captures the exact text each derivation hashes, which is how layout and
 * repetition order are checked.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "vyr/credentials.h"
#include "vyr/digest.h"
#include "vyr/errors.h"

namespace {

namespace credentials = vyr::credentials;
using credentials::Derivation;

// The int64 extremes push salts to where salt - 1 or -salt would leave the int64 range, so the
// expected slices check that the derivations clamp rather than wrap.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Known answers, computed once with hashlib.sha256(text.encode()).hexdigest() and str slicing.
const std::string kCpu = "CPU-0001";
// In the digested text the disk part comes first and the cpu part second, as the known answers
// below show.
const std::string kDisk = "DISK-XYZ";
// sha256("DISK-XYZ" * 2 + "CPU-0001" * 3)
const std::string kDigest231 = "cb56b54e3a33fab2ef086b3fcc83b4da3af94177db88ba6e8cf6cb2175337ea7";
// sha256("DISK-XYZ" * 4 + "CPU-0001" * 2)
const std::string kCipher42 = "e67d6bd48ceff3d1dde777a2b93910031456611d07c8a7f2f54f3c2f51b3e598";

// Backed by the real SHA-256 hex digest; digest_text answers "" for empty text, so the cut of an
// empty combined text is empty too.
const credentials::Digest kNative = [](std::string_view text) { return vyr::digest_text(text); };

// A digest that records what it is given and answers with a fixed text.
struct RecordingDigest {
  // Every text handed to the digest, in call order; checks read back() for the most recent one.
  std::vector<std::string> seen;
  // Returned whatever the input, so a short answer forces the derivation's length check.
  std::string answer;
  // The lambda captures this, so the RecordingDigest must outlive every derivation call made with
  // the returned function.
  credentials::Digest function() {
    return [this](std::string_view text) {
      seen.emplace_back(text);
      return answer;
    };
  }
};

// The first salt repeats the disk text, the second the cpu text, and the third is the 1-based
// start: password = digest[start - 1:25] + digest[-5:]. With start 1 that is digest[0:25]
// "cb56b54e3a33fab2ef086b3fc" plus the tail "37ea7"; with start 9 the slice begins at index 8,
// "3a33fab2ef086b3fc".
TEST(UserPassword, KnownAnswers) {
  EXPECT_EQ(credentials::user_password(kCpu, kDisk, {2, 3, 1}, kNative, Derivation::strict),
            "cb56b54e3a33fab2ef086b3fc37ea7");
  EXPECT_EQ(credentials::user_password(kCpu, kDisk, {2, 3, 9}, kNative, Derivation::strict),
            "3a33fab2ef086b3fc37ea7");
  EXPECT_EQ(credentials::user_password(kCpu, kDisk, {2, 3, 1}, kNative, Derivation::tolerant),
            "cb56b54e3a33fab2ef086b3fc37ea7");
}

// The strict path refuses a 63-character digest and treats a start beyond the digest as the
// beginning. The tolerant path keeps start 100, so digest[99:25] is empty and only the
// five-character tail remains.
TEST(UserPassword, StrictRejectsShortDigestsAndResetsFarStarts) {
  RecordingDigest digest{{}, std::string(63, 'a')};
  EXPECT_THROW(
      credentials::user_password(kCpu, kDisk, {1, 1, 1}, digest.function(), Derivation::strict),
      vyr::ShortDigestError);
  // The error's message text is fixed and compared byte for byte.
  EXPECT_STREQ(vyr::ShortDigestError().what(), "哈希计算失败");
  // A start past the end goes back to 0 on the strict path only.
  EXPECT_EQ(credentials::user_password(kCpu, kDisk, {2, 3, 100}, kNative, Derivation::strict),
            "cb56b54e3a33fab2ef086b3fc37ea7");
  EXPECT_EQ(credentials::user_password(kCpu, kDisk, {2, 3, 100}, kNative, Derivation::tolerant),
            "37ea7");
}

// The tolerant path substitutes fallback texts for empty ids before repeating them, and uses start
// - 1 as a slice bound over 64 characters. Start 0 gives -1, that is index 63, past the stop 25,
// so that piece is empty. Start -70 gives -71, below -64, so it clamps to 0 and yields the full
// 25-character prefix. kMax - 1 lies past the end.
TEST(UserPassword, TolerantPathUsesFallbacksAndOrdinarySlices) {
  RecordingDigest digest{{}, kDigest231};
  // With counts {2, 1} the empty disk becomes DISK_FALLBACK twice and the empty cpu CPU_FALLBACK
  // once.
  credentials::user_password("", "", {2, 1, 1}, digest.function(), Derivation::tolerant);
  EXPECT_EQ(digest.seen.back(), "DISK_FALLBACKDISK_FALLBACKCPU_FALLBACK");
  struct Case {
    std::int64_t salt3;
    std::string expected;  // kDigest231[salt3 - 1:25] + kDigest231[-5:]
  };
  const Case cases[] = {
      {0, "37ea7"},
      {-3, "37ea7"},
      {-70, "cb56b54e3a33fab2ef086b3fc37ea7"},
      {kMin, "cb56b54e3a33fab2ef086b3fc37ea7"},
      {kMax, "37ea7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(credentials::user_password(kCpu, kDisk, {1, 1, c.salt3}, digest.function(),
                                         Derivation::tolerant),
              c.expected)
        << c.salt3;
  }
  // A cpu text carrying _FAIL with both counts 0: the tolerant path answers an empty password
  // instead of throwing.
  EXPECT_EQ(credentials::user_password("X_FAIL", kDisk, {0, 0, 1}, kNative, Derivation::tolerant),
            "");
}

// site_seal's salts are {password start and tail, cpu count and account start, disk count, account
// tail}. {1, 2, 4, 9} digests disk*4 + cpu*2. The account is cipher[1:5] + cipher[-9:], "67d6" +
// "f51b3e598". The password is cipher[0:20] + cipher[-1:].
TEST(SiteSeal, KnownAnswerAndCut) {
  const credentials::SiteSeal seal =
      credentials::site_seal(kCpu, kDisk, {1, 2, 4, 9}, kNative, Derivation::strict);
  EXPECT_EQ(seal.cipher, kCipher42);
  EXPECT_EQ(seal.credentials.account, "67d6f51b3e598");
  EXPECT_EQ(seal.credentials.password, "e6b1c3bb42b2453f440d5");
  // A 3-character digest is refused on the strict path just as the 63-character one is for
  // user_password.
  RecordingDigest short_digest{{}, "abc"};
  EXPECT_THROW(credentials::site_seal(kCpu, kDisk, {1, 1, 1, 1}, short_digest.function(),
                                      Derivation::strict),
               vyr::ShortDigestError);
}

// cut_credentials(cipher, s1, s2, s5) runs over 64 characters whose first 20 are distinct. In (1,
// 1, 0) a tail of 0 takes the whole text, since -0 is 0. In (0, 0, 1) the starts become -1, past
// the stops, so only the tails remain. In (-62, -63, kMin), -64 clamps to 0, -63 becomes index 1,
// and -kMin starts past the end, giving an empty account tail.
TEST(SiteSeal, CutsFollowTheInterpreter) {
  // Expected values are the interpreter's cipher[salt2 - 1:5] + cipher[-salt5:] and
  // cipher[salt1 - 1:20] + cipher[-salt1:].
  const std::string cipher = "0123456789abcdefghij" + std::string(44, 'z');
  const auto extracted = [&](std::int64_t s1, std::int64_t s2, std::int64_t s5) {
    const auto cut = credentials::cut_credentials(cipher, s1, s2, s5, Derivation::tolerant);
    return cut.account + "|" + cut.password;
  };
  EXPECT_EQ(extracted(1, 7, 3), "zzz|0123456789abcdefghijz");
  EXPECT_EQ(extracted(1, 1, 0), "01234" + cipher + "|0123456789abcdefghijz");
  EXPECT_EQ(extracted(0, 0, 1), "z|" + cipher);
  EXPECT_EQ(extracted(-62, -63, kMin), "01234|123456789abcdefghijzz");
}

TEST(SiteSeal, TailsComeFromTheEndOfLongerTexts) {
  const std::string text = std::string(64, 'a') +
                           "\xE4\xB8\xAD"
                           "bc";  // 67 code points
  // Slices count code points: the three-byte character counts as one, so the last three code
  // points are it plus "bc", and 67 code points leave the slices over the leading 'a's.
  const auto cut = credentials::cut_credentials(text, 2, 1, 3, Derivation::tolerant);
  EXPECT_EQ(cut.account,
            "aaaaa\xE4\xB8\xAD"
            "bc");
  EXPECT_EQ(cut.password, std::string(19, 'a') + "bc");
}

// The digested layout runs: the type repeated by the ninth weight digit, the seal by salt2, the
// owner once, then the three differences by salts 3 to 5 (an absent one adds nothing). Last come
// the extension values sorted by name, each repeated by the salt ext_salt_number gives its
// position. Here salt2 is 2, so "SS" and e8 twice; the digit reader's 0 counts as 1, so a single
// "T".
TEST(InfoCipher, LayoutAndSaltOrder) {
  std::vector<std::string> events;
  const credentials::SaltReader salt = [&](int number) -> credentials::Count {
    events.push_back("salt" + std::to_string(number));
    return number == 2 ? 2 : 1;
  };
  const credentials::DigitReader safe_int = [&](std::string_view digit) -> std::int64_t {
    events.push_back("digit " + std::string(digit));
    return 0;  // counts as 1
  };
  RecordingDigest digest{{}, "cipher"};
  credentials::InfoItem item;
  item.info_type = "T";
  item.info_owner = "O";
  item.site_seal = "S";
  item.weight_text = "123456789";
  item.diff_1 = "a";
  item.diff_3 = "c";  // diff_2 absent
  // In the dict's order; sorted by name, values e0 to e11 follow each other.
  std::vector<credentials::ExtField> ext_fields;
  // Names are pushed out of order so the sorted view must reorder them; value e1 is empty, yet its
  // salt is still read.
  for (const int number : {9, 0, 1, 2, 3, 4, 5, 6, 11, 7, 8, 10}) {
    static const std::vector<std::string> kNames = {"k00", "k01", "k02", "k03", "k04", "k05",
                                                    "k06", "k07", "k08", "k09", "k10", "k11"};
    static const std::vector<std::string> kValues = {"e0", "",   "e2", "e3", "e4",  "e5",
                                                     "e6", "e7", "e8", "e9", "e10", "e11"};
    ext_fields.push_back({std::string_view(kNames[number]), std::string_view(kValues[number])});
  }
  // ext_fields is a callable, so the "sorted" event marks when the core asks for the fields: after
  // the difference salts and before the value salts.
  item.ext_fields = [&]() -> std::span<const credentials::ExtField> {
    events.emplace_back("sorted");
    return ext_fields;
  };
  EXPECT_EQ(credentials::info_cipher(item, salt, safe_int, digest.function()), "cipher");
  // Only salt2 repeats twice: the seal and e8, the ninth value.
  EXPECT_EQ(digest.seen.back(), "TSSOace0e2e3e4e5e6e7e8e8e9e10e11");
  // The rule's order: the digit, salt2, the three differences' salts, the sort, then the cycle's
  // salt of every value, the empty one's included.
  EXPECT_EQ(events,
            (std::vector<std::string>{"digit 9", "salt2", "salt3", "salt4", "salt5", "sorted",
                                      "salt3", "salt4", "salt5", "salt6", "salt7", "salt8", "salt9",
                                      "salt10", "salt2", "salt1", "salt3", "salt4"}));
  // Positions 0 to 7 use salts 3 to 10, position 8 uses salt2, position 9 uses salt1, and then 3
  // and 4 come round again.
  for (std::size_t position = 0; position < 12; ++position) {
    EXPECT_EQ(credentials::ext_salt_number(position),
              (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 2, 1, 3, 4}[position]));
  }
}

// Counts the core can't repeat itself reach operations.multiply: an odd salt2 for the seal, and
// 2^62 repeats of "ab", which is plain but too long to build. A value that is not text also goes
// to multiply. Joining its result then hands join_failure the part number and handle, and the
// thrown error leaves info_cipher before any digest is taken.
TEST(InfoCipher, WhatIsNotPlainGoesToTheCallersOperations) {
  // salt2 is not plain, salt3 repeats too long to build here; the first extension value is empty
  // (its salt3 unused), the second is not text.
  const credentials::SaltReader salt = [](int number) -> credentials::Count {
    if (number == 2) return credentials::Count::odd();
    if (number == 3) return std::int64_t{1} << 62;
    return 1;
  };
  credentials::InfoItem item;
  item.info_type = "T";
  item.site_seal = "S";
  item.diff_1 = "ab";
  const std::vector<credentials::ExtField> ext_fields = {
      {std::string_view("a"), std::string_view()},
      {std::string_view("b"), credentials::ItemValue::of_other(5)}};
  item.ext_fields = [&]() -> std::span<const credentials::ExtField> { return ext_fields; };
  std::vector<std::string> calls;
  credentials::InfoOperations operations;
  operations.multiply = [&](const credentials::ItemValue& value, const credentials::Count& count,
                            int number) {
    calls.push_back(
        (value.other ? "other " + std::to_string(value.handle) : std::string(value.text)) +
        (count.plain ? " plain " : " odd ") + std::to_string(number));
    // Values that are not text come back as Part::other with their handle, and that part is what
    // the join cannot turn into text.
    return value.other ? vyr::Part::other(value.handle)
                       : vyr::Part::of("<" + std::string(value.text) + ">");
  };
  std::vector<std::size_t> failed;
  operations.join_failure = [&](std::size_t item_number, std::size_t handle) {
    failed = {item_number, handle};
    throw std::domain_error("the caller's join");
  };
  RecordingDigest digest{{}, "cipher"};
  const credentials::DigitReader safe_int = [](std::string_view) -> std::int64_t { return 1; };
  EXPECT_THROW(credentials::info_cipher(item, salt, safe_int, digest.function(), operations),
               std::domain_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"S odd 2", "ab plain 3", "other 5 plain 4"}));
  // T, S, the owner and three differences: the value that is not text is part 6.
  EXPECT_EQ(failed, (std::vector<std::size_t>{6, 5}));
  // The join fails before the text is complete, so the digest is never called.
  EXPECT_TRUE(digest.seen.empty());

  // Without the operations, the core refuses with a kind of its own.
  try {
    // The same item without operations has no way to repeat the odd salt, so the core throws a
    // vyr::Error of kind type.
    credentials::info_cipher(item, salt, safe_int, digest.function());
    FAIL() << "no failure";
  } catch (const vyr::Error& error) {
    EXPECT_EQ(error.kind(), vyr::ErrorKind::type);
  }
}

// UTF-8 byte comparison orders the names as their code points do, so the values come out in the
// order 1, 2, 3, 4.
TEST(InfoCipher, NamesSortByCodePointUnlessOneIsNotText) {
  // "z" < "é" (U+00E9) < "中" (U+4E2D) < "😀" (U+1F600): UTF-8 orders as the code points do.
  const std::vector<credentials::ExtField> fields = {
      {std::string_view("😀"), std::string_view("4")},
      {std::string_view("中"), std::string_view("3")},
      {std::string_view("z"), std::string_view("1")},
      {std::string_view("é"), std::string_view("2")}};
  credentials::InfoItem item;
  item.ext_fields = [&]() -> std::span<const credentials::ExtField> { return fields; };
  RecordingDigest digest{{}, ""};
  const auto one = [](int) { return credentials::Count(1); };
  const auto digit = [](std::string_view) { return credentials::Count(1); };
  credentials::info_cipher(item, one, digit, digest.function());
  EXPECT_EQ(digest.seen.back(), "1234");

  // A name that is not text: the caller's sort decides, and the core follows its order.
  const std::vector<credentials::ExtField> mixed = {
      {std::string_view("b"), std::string_view("x")},
      {credentials::ItemValue::of_other(0), std::string_view("y")}};
  item.ext_fields = [&]() -> std::span<const credentials::ExtField> { return mixed; };
  credentials::InfoOperations operations;
  // The caller's sort answers indices into the span it is given; {1, 0} puts y before x.
  operations.sort = [](std::span<const credentials::ExtField> sorted) {
    EXPECT_EQ(sorted.size(), 2U);
    return std::vector<std::size_t>{1, 0};
  };
  credentials::info_cipher(item, one, digit, digest.function(), operations);
  EXPECT_EQ(digest.seen.back(), "yx");
  // A name that is not text, with no sort operation, makes the core throw.
  EXPECT_THROW(credentials::info_cipher(item, one, digit, digest.function()), vyr::Error);
}

// An odd ninth digit is first offered to equals_zero, here numbered 0. A true answer puts the
// plain 1 in its place, so the core repeats "T" itself without calling multiply. A false answer
// sends the type text to multiply.
TEST(InfoCipher, NinthDigitOfZeroCountsAsOneByTheCallersComparison) {
  credentials::InfoItem item;
  item.info_type = "T";
  item.weight_text = "123456789";
  RecordingDigest digest{{}, ""};
  const auto one = [](int) { return credentials::Count(1); };
  const auto odd_digit = [](std::string_view) { return credentials::Count::odd(); };
  std::vector<std::string> calls;
  credentials::InfoOperations operations;
  operations.equals_zero = [&](int number) {
    calls.push_back("== 0 for " + std::to_string(number));
    return true;
  };
  operations.multiply = [&](const credentials::ItemValue&, const credentials::Count&, int) {
    calls.emplace_back("multiplied");
    return vyr::Part::absent();
  };
  credentials::info_cipher(item, one, odd_digit, digest.function(), operations);
  // Equal to 0: the plain 1 takes its place, and the core repeats the text itself.
  EXPECT_EQ(calls, (std::vector<std::string>{"== 0 for 0"}));
  EXPECT_EQ(digest.seen.back(), "T");
  operations.equals_zero = [](int) { return false; };
  credentials::info_cipher(item, one, odd_digit, digest.function(), operations);
  EXPECT_EQ(calls.back(), "multiplied");
}

// An 8-character weight text has no ninth digit, so the reader is never called and the type text
// appears once.
TEST(InfoCipher, ShortWeightTextsRepeatOnce) {
  bool read_digit = false;
  const credentials::DigitReader safe_int = [&](std::string_view) -> std::int64_t {
    read_digit = true;
    return 5;
  };
  RecordingDigest digest{{}, ""};
  credentials::InfoItem item;
  item.info_type = "T";
  item.site_seal = "S";
  item.weight_text = "12345678";
  credentials::info_cipher(
      item, [](int) -> std::int64_t { return 0; }, safe_int, digest.function());
  EXPECT_FALSE(read_digit);
  EXPECT_EQ(digest.seen.back(), "T");  // a salt of 0 empties its piece
}

// virtual_credentials(cipher, salt4, salt5, salt1, salt2) uses the salts as indices, with no minus
// 1. The account is cipher[salt4:salt4 + 5] + cipher[-salt1:], and the password is
// cipher[salt5:salt5 + 7] + cipher[-salt2:]. For (4, 5, 1, 2) that gives cipher[4:9] "08ffa" + "6"
// and cipher[5:12] "8ffa3da" + "26".
TEST(VirtualCredentials, StartAtTheSaltItself) {
  // sha256("rule" * 3 + kCipher42 * 2 + "agent-7")
  const std::string cipher = "d6f208ffa3dae2ba8ff9eee0b87451988e685d27996b8493868d9c89bd62bd26";
  auto result = credentials::virtual_credentials(cipher, 4, 5, 1, 2);
  EXPECT_EQ(result.account, "08ffa6");
  EXPECT_EQ(result.password, "8ffa3da26");
  result = credentials::virtual_credentials(cipher, 0, 0, 0, 0);  // zeros count as 1
  EXPECT_EQ(result.account, "6f2086");
  EXPECT_EQ(result.password, "6f208ff6");
  // The account's start kMax is past the end, but its tail -kMax reaches back before the start, so
  // the account is the whole cipher. The password's start kMin and its span stay below index 0,
  // and -kMin starts past the end, so the password is empty.
  result = credentials::virtual_credentials(cipher, kMax, kMin, kMax, kMin);
  EXPECT_EQ(result.account, cipher);
  EXPECT_EQ(result.password, "");
}

// Every odd salt is offered to equals_zero first, in argument order, and a true answer makes salt5
// the plain 1. Only then are the rest converted: start(4, 5) gives the start for the account's
// span of 5, and tail(1) and tail(2) give the tail lengths.
TEST(VirtualCredentials, SaltsThatAreNotPlainAreTestedForZeroFirstThenConverted) {
  const std::string cipher = "d6f208ffa3dae2ba8ff9eee0b87451988e685d27996b8493868d9c89bd62bd26";
  const credentials::Count odd = credentials::Count::odd();
  std::vector<std::string> calls;
  const credentials::VirtualOperations operations{
      .equals_zero =
          [&](int number) {
            calls.push_back("zero " + std::to_string(number));
            return number == 5;  // salt5 counts as 1 and is never converted
          },
      .start =
          [&](int number, std::int64_t span) {
            calls.push_back("start " + std::to_string(number) + "+" + std::to_string(span));
            return std::int64_t{4};
          },
      .tail =
          [&](int number) {
            calls.push_back("tail " + std::to_string(number));
            return std::int64_t{2};
          }};
  const auto result = credentials::virtual_credentials(cipher, odd, odd, odd, odd, operations);
  EXPECT_EQ(calls, (std::vector<std::string>{"zero 4", "zero 5", "zero 1", "zero 2", "start 4+5",
                                             "tail 1", "tail 2"}));
  EXPECT_EQ(result.account, "08ffa26");     // cipher[4:9] + cipher[-2:]
  EXPECT_EQ(result.password, "6f208ff26");  // cipher[1:8] + cipher[-2:]
  // An odd salt without operations is refused with a vyr::Error.
  EXPECT_THROW(credentials::virtual_credentials(cipher, odd, 1, 1, 1), vyr::Error);
}

// Negative counts and empty texts append nothing, even at kMax. Two bytes times 2^62 is 2^63,
// outside int64, so the call throws an overflow error carrying the operation kind, the piece size
// and the count.
TEST(Repetition, FailsAsTheInterpreterDoes) {
  std::string out = "x";
  vyr::text::append_repeated(out, "ab", -5);
  vyr::text::append_repeated(out, "", kMax);
  EXPECT_EQ(out, "x");
  try {
    vyr::text::append_repeated(out, "ab", std::int64_t{1} << 62);
    FAIL() << "no failure";
  } catch (const vyr::Error& error) {
    EXPECT_EQ(error.kind(), vyr::ErrorKind::overflow);
    EXPECT_EQ(error.operation().kind, vyr::Operation::Kind::text_repeat);
    EXPECT_EQ(error.operation().size, 2);
    EXPECT_EQ(error.operation().number, std::int64_t{1} << 62);
  }
}

TEST(Repetition, DigestSeesTheWholeCombinedText) {
  // Short combined texts are built in place and long ones in a string: both must hand the digest
  // disk * first + cpu * second exactly, around the switch from one to the other (2 KiB).
  struct Case {
    std::size_t disk_size, cpu_size;
    std::int64_t disk_count, cpu_count;
  };
  // {256, 257, 4, 4} gives 1024 + 1028 = 2052 characters, just past the switch, and {2049, 1, 1,
  // 0} a disk text alone over it; zero and negative counts must add nothing on either path.
  const Case cases[] = {
      {8, 8, 2, 3},   {256, 256, 4, 4}, {256, 257, 4, 4}, {300, 200, 9, 9},
      {64, 64, 0, 9}, {64, 64, -2, 1},  {2049, 1, 1, 0},
  };
  for (const auto& c : cases) {
    const std::string disk(c.disk_size, 'd');
    const std::string cpu(c.cpu_size, 'c');
    std::string expected;
    for (std::int64_t i = 0; i < c.disk_count; ++i) expected += disk;
    for (std::int64_t i = 0; i < c.cpu_count; ++i) expected += cpu;
    RecordingDigest digest{{}, kDigest231};
    // Both derivations must see the same text: user_password takes the disk and cpu counts first,
    // and site_seal takes them as its third and second salts.
    credentials::user_password(cpu, disk, {c.disk_count, c.cpu_count, 1}, digest.function(),
                               Derivation::tolerant);
    credentials::site_seal(cpu, disk, {1, c.cpu_count, c.disk_count, 1}, digest.function(),
                           Derivation::tolerant);
    ASSERT_EQ(digest.seen.size(), 2u);
    EXPECT_EQ(digest.seen[0], expected) << c.disk_size << " " << c.cpu_size;
    EXPECT_EQ(digest.seen[1], expected) << c.disk_size << " " << c.cpu_size;
  }
}

// Either text marked as failed is enough. "CPU_FAIl", with its lower-case l, and the bare "_FAI"
// do not count, so the match is case-sensitive and needs the whole marker.
TEST(Repetition, CollectionFailureMarker) {
  EXPECT_TRUE(credentials::collection_failed("CPU_SERIAL_FAIL", ""));
  EXPECT_TRUE(credentials::collection_failed("", "DISK_GET_FAILED"));
  EXPECT_FALSE(credentials::collection_failed("CPU_FAIl", "_FAI"));
}

}  // namespace
