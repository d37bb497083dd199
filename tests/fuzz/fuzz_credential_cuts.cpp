// Every credential cut under extreme salts (0, negative, around the 64-bit limits) and odd
// digests (short, non-ASCII), against the interpreter's slicing written out with exact 128-bit
// positions: the environment cipher's cuts, the virtual account, the storage, query and migration
// rules, the first user's password and the cognition rule. Where a rule repeats texts before
// hashing, the text handed to the digest is checked as well.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vyr/cognition.h"
#include "vyr/credentials.h"
#include "vyr/errors.h"
#include "vyr/login_rules.h"

namespace {

using vyr::fuzz::check;
using vyr::fuzz::CodePoints;
using vyr::fuzz::Exact;
using vyr::fuzz::py_last;
using vyr::fuzz::py_slice;
using vyr::fuzz::to_utf8;

// A digit reader that gives small values of either sign for any character, so weight digits
// reach cut positions below zero as well as the ordinary 0 to 9.
std::int64_t any_digit(std::string_view character) {
  const CodePoints c = vyr::fuzz::code_points_of(character);
  check(c.size() == 1, "a digit reader was handed more than one character");
  if (c[0] >= '0' && c[0] <= '9') return c[0] - '0';
  return static_cast<std::int64_t>(c[0] % 41) - 20;
}

// The digest collaborator: records what it hashes and answers with a fixed text.
struct RecordingDigest {
  std::string answer;
  std::vector<std::string> seen;
  vyr::Digest function() {
    return [this](std::string_view text) {
      seen.emplace_back(text);
      return answer;
    };
  }
};

CodePoints repeated(const CodePoints& text, std::int64_t count) {
  CodePoints out;
  for (std::int64_t i = 0; i < count; ++i) out += text;
  return out;
}

// Outcome of text[position] by the interpreter: the character, or IndexError.
std::optional<char32_t> index_of(const CodePoints& text, Exact position) {
  if (position < 0) position += static_cast<Exact>(text.size());
  if (position < 0 || position >= static_cast<Exact>(text.size())) return std::nullopt;
  return text[static_cast<std::size_t>(position)];
}

// The weight digit of the login rules: w[position - 1] read as a digit, 1 past the end.
std::optional<std::int64_t> weight_digit(const CodePoints& weight, std::int64_t position) {
  if (static_cast<Exact>(weight.size()) < position) return 1;
  const auto character = index_of(weight, static_cast<Exact>(position) - 1);
  if (!character) return std::nullopt;
  return any_digit(to_utf8(CodePoints(1, *character)));
}

void expect_index_error(const vyr::Error& error, const char* what) {
  check(error.kind() == vyr::ErrorKind::index, what);
}

// text[start:end] + text[-tail:], with the strict rule's reset of a start past the end.
CodePoints cut(const CodePoints& text, Exact start, Exact end, Exact tail, bool strict) {
  const auto size = static_cast<Exact>(text.size());
  if (strict) {
    if (start >= size) start = 0;
    if (end > size) end = size;
  }
  return py_slice(text, start, end) + py_last(text, tail);
}

struct Inputs {
  CodePoints cipher;
  CodePoints weight;
  CodePoints first, second, third;  // identifiers and names
  std::int64_t salt1, salt2, salt4, salt5;
  std::int64_t count1, count2;  // salts used as repetition counts: kept small
  bool strict;
};

void check_environment_cuts(const Inputs& in) {
  const std::string cipher = to_utf8(in.cipher);
  const auto d =
      in.strict ? vyr::credentials::Derivation::strict : vyr::credentials::Derivation::tolerant;
  const auto got = vyr::credentials::cut_credentials(cipher, in.salt1, in.salt2, in.salt5, d);
  check(got.account == to_utf8(cut(in.cipher, Exact{in.salt2} - 1, 5, in.salt5, in.strict)),
        "environment account");
  check(got.password == to_utf8(cut(in.cipher, Exact{in.salt1} - 1, 20, in.salt1, in.strict)),
        "environment password");

  // The virtual account starts at the salt itself; a salt of 0 counts as 1.
  const auto nz = [](std::int64_t v) { return Exact{v == 0 ? 1 : v}; };
  const auto virt =
      vyr::credentials::virtual_credentials(cipher, in.salt4, in.salt5, in.salt1, in.salt2);
  check(virt.account == to_utf8(py_slice(in.cipher, nz(in.salt4), nz(in.salt4) + 5) +
                                py_last(in.cipher, nz(in.salt1))),
        "virtual account");
  check(virt.password == to_utf8(py_slice(in.cipher, nz(in.salt5), nz(in.salt5) + 7) +
                                 py_last(in.cipher, nz(in.salt2))),
        "virtual password");

  const vyr::salts::RuleSalts salts{in.salt1, in.salt2, in.salt4, in.salt5};
  const auto migration = vyr::login::migration_cuts(cipher, salts);
  check(migration.account == to_utf8(py_slice(in.cipher, Exact{in.salt4} - 1, Exact{in.salt4} + 4) +
                                     py_last(in.cipher, in.salt1)),
        "migration account");
  check(
      migration.password == to_utf8(py_slice(in.cipher, Exact{in.salt5} - 1, Exact{in.salt5} + 6) +
                                    py_last(in.cipher, in.salt2)),
      "migration password");
}

// The storage and query rules: weight digits as repetition counts and cut positions.
void check_login_rules(const Inputs& in) {
  const std::string weight = to_utf8(in.weight);
  const vyr::salts::RuleSalts salts{in.salt1, in.salt2, in.salt4, in.salt5};

  for (const std::int64_t position : {in.salt1, in.salt2, in.salt4, in.salt5}) {
    const auto expected = weight_digit(in.weight, position);
    try {
      const std::int64_t digit = vyr::login::weight_digit(weight, position, any_digit);
      check(expected && digit == *expected, "weight_digit");
    } catch (const vyr::Error& error) {
      expect_index_error(error, "weight_digit error kind");
      check(!expected, "weight_digit failed inside the text");
    }
  }

  for (const bool storage : {true, false}) {
    RecordingDigest digest{to_utf8(in.cipher), {}};
    // Digits in the order the rule reads them; the first IndexError ends the rule.
    const auto w9 = weight_digit(in.weight, 9);
    const auto repeat_second =
        storage ? weight_digit(in.weight, in.salt2) : weight_digit(in.weight, 7);
    const auto repeat_third = storage ? weight_digit(in.weight, in.salt1) : repeat_second;
    const auto d4 = weight_digit(in.weight, in.salt4);
    const auto d5 = weight_digit(in.weight, in.salt5);
    const bool reads = w9 && repeat_second && repeat_third;
    const bool short_digest = storage && in.cipher.size() < 64;
    try {
      const auto got = storage
                           ? vyr::login::derived_credentials(to_utf8(in.first), to_utf8(in.second),
                                                             to_utf8(in.third), weight, salts,
                                                             digest.function(), any_digit)
                           : vyr::login::query_credentials(to_utf8(in.first), to_utf8(in.second),
                                                           to_utf8(in.third), weight, salts,
                                                           digest.function(), any_digit);
      check(reads && !short_digest && d4 && d5, "a login rule succeeded past a failure");
      check(digest.seen.size() == 1 &&
                digest.seen[0] ==
                    to_utf8(repeated(in.first, *w9) + repeated(in.third, *repeat_second) +
                            repeated(in.second, *repeat_third) + in.first),
            "text hashed by a login rule");
      const Exact start4 = (*d4 == 0 ? 1 : *d4) - 1;
      const Exact start5 = (*d5 == 0 ? 1 : *d5) - 1;
      check(got.account ==
                to_utf8(py_slice(in.cipher, start4, start4 + 5) + py_last(in.cipher, in.salt1)),
            "login account");
      check(got.password ==
                to_utf8(py_slice(in.cipher, start5, start5 + 7) + py_last(in.cipher, in.salt2)),
            "login password");
    } catch (const vyr::Error& error) {
      if (error.kind() == vyr::ErrorKind::index) {
        check(!reads || (!short_digest && (!d4 || !d5)), "a login rule's IndexError");
      } else {
        check(reads && short_digest && std::string_view(error.what()) == "哈希计算失败",
              "a login rule's short digest");
      }
    }
  }
}

// The first user's password and the environment cipher, with the fallbacks of the tolerant path.
void check_derivations(const Inputs& in) {
  const auto d =
      in.strict ? vyr::credentials::Derivation::strict : vyr::credentials::Derivation::tolerant;
  CodePoints cpu = in.first, disk = in.second;
  if (!in.strict && cpu.empty()) cpu = U"CPU_FALLBACK";
  if (!in.strict && disk.empty()) disk = U"DISK_FALLBACK";
  const bool short_digest = in.strict && in.cipher.size() < 64;

  RecordingDigest digest{to_utf8(in.cipher), {}};
  try {
    const std::string password =
        vyr::credentials::user_password(to_utf8(in.first), to_utf8(in.second),
                                        {in.count1, in.count2, in.salt4}, digest.function(), d);
    check(!short_digest, "user_password accepted a short digest");
    check(password == to_utf8(cut(in.cipher, Exact{in.salt4} - 1, 25, 5, in.strict)),
          "user_password");
  } catch (const vyr::ShortDigestError&) {
    check(short_digest, "user_password rejected a whole digest");
  }
  check(digest.seen.size() == 1 &&
            digest.seen[0] == to_utf8(repeated(disk, in.count1) + repeated(cpu, in.count2)),
        "text hashed for the user password");

  RecordingDigest seal_digest{to_utf8(in.cipher), {}};
  try {
    const auto seal = vyr::credentials::site_seal(to_utf8(in.first), to_utf8(in.second),
                                                  {in.salt1, in.count2, in.count1, in.salt5},
                                                  seal_digest.function(), d);
    check(!short_digest, "site_seal accepted a short digest");
    check(seal.cipher == to_utf8(in.cipher), "site_seal cipher");
    check(seal.credentials.account ==
              to_utf8(cut(in.cipher, Exact{in.count2} - 1, 5, in.salt5, in.strict)),
          "site_seal account");
  } catch (const vyr::ShortDigestError&) {
    check(short_digest, "site_seal rejected a whole digest");
  }
  check(seal_digest.seen.size() == 1 &&
            seal_digest.seen[0] == to_utf8(repeated(disk, in.count1) + repeated(cpu, in.count2)),
        "text hashed for the environment cipher");
}

// The cognition rule: salt4 and salt5 pick weight digits through a length comparison and an
// index, salt1 and salt2 cut the tails; the rule type repeats by the ninth weight digit.
void check_cognition(const Inputs& in) {
  vyr::cognition::Salts salts;
  for (auto& salt : salts) salt = vyr::cognition::Salt::of(1);
  salts[0] = vyr::cognition::Salt::of(in.salt1);
  salts[1] = vyr::cognition::Salt::of(in.count2);  // repeats the disk id
  salts[3] = vyr::cognition::Salt::of(in.salt4);
  salts[4] = vyr::cognition::Salt::of(in.salt5);
  const CodePoints disk = in.third;
  const std::string host = "CPU|" + to_utf8(disk) + "|BOARD";
  const auto rule = [&](vyr::cognition::RuleField field, int) {
    using vyr::cognition::FieldValue;
    if (field == vyr::cognition::RuleField::rule_type) {
      return in.first.empty() ? FieldValue::absent() : FieldValue::of(to_utf8(in.first));
    }
    if (field == vyr::cognition::RuleField::info_owner) {
      return in.second.empty() ? FieldValue::absent() : FieldValue::of(to_utf8(in.second));
    }
    return FieldValue::absent();
  };
  const std::string weight = to_utf8(in.weight);

  std::optional<std::int64_t> w9 = 1;
  if (in.weight.size() > 8) w9 = any_digit(to_utf8(in.weight.substr(8, 1)));
  // len(weight) >= salt and then weight[salt - 1]: 1 when the text is shorter than the salt.
  enum class Failure { none, index, too_large };
  auto digit = [&](std::int64_t salt, Failure& failure) -> std::int64_t {
    if (static_cast<Exact>(in.weight.size()) < salt) return 1;
    if (salt == INT64_MIN) {
      failure = Failure::too_large;
      return 0;
    }
    const auto character = index_of(in.weight, Exact{salt} - 1);
    if (!character) {
      failure = Failure::index;
      return 0;
    }
    const std::int64_t value = any_digit(to_utf8(CodePoints(1, *character)));
    return value == 0 ? 1 : value;
  };
  Failure failure = Failure::none;
  const std::int64_t d4 = digit(in.salt4, failure);
  // The fifth digit is read only once the fourth was.
  const std::int64_t d5 = failure == Failure::none ? digit(in.salt5, failure) : 0;
  const bool short_digest = in.cipher.size() < 64;

  RecordingDigest digest{to_utf8(in.cipher), {}};
  try {
    const auto got =
        vyr::cognition::derive_credentials(rule, host, weight, salts, digest.function(), any_digit);
    check(!short_digest && failure == Failure::none, "the cognition rule succeeded past a fault");
    const Exact start4 = Exact{d4} - 1;
    const Exact start5 = Exact{d5} - 1;
    check(got.account ==
              to_utf8(py_slice(in.cipher, start4, start4 + 5) + py_last(in.cipher, in.salt1)),
          "cognition account");
    check(got.password ==
              to_utf8(py_slice(in.cipher, start5, start5 + 7) + py_last(in.cipher, in.count2)),
          "cognition password");
  } catch (const vyr::Error& error) {
    if (short_digest) {
      check(std::string_view(error.what()) == "哈希计算失败", "cognition short digest");
    } else {
      check(failure != Failure::none && error.kind() == vyr::ErrorKind::index,
            "cognition index failure");
      check((failure == Failure::too_large) ==
                (std::string_view(error.what()) == "cannot fit 'int' into an index-sized integer"),
            "cognition index failure text");
    }
  }
  const CodePoints expected_parts = repeated(in.first, *w9) + repeated(disk, in.count2) + in.second;
  check(digest.seen.size() == 1 && digest.seen[0] == to_utf8(expected_parts),
        "text hashed by the cognition rule");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  Inputs in;
  in.salt1 = vyr::fuzz::take_extreme(input);
  in.salt2 = vyr::fuzz::take_extreme(input);
  in.salt4 = vyr::fuzz::take_extreme(input);
  in.salt5 = vyr::fuzz::take_extreme(input);
  in.count1 = input.ConsumeIntegralInRange<std::int64_t>(-3, 12);
  in.count2 = input.ConsumeIntegralInRange<std::int64_t>(-3, 12);
  in.strict = input.ConsumeBool();
  // A digest: 64 hexadecimal characters most of the time, any text otherwise.
  if (input.ConsumeBool()) {
    const std::string bytes = input.ConsumeBytesAsString(32);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      in.cipher += static_cast<char32_t>(kHex[b >> 4]);
      in.cipher += static_cast<char32_t>(kHex[b & 0xF]);
    }
  } else {
    in.cipher = vyr::fuzz::code_points_of(input.ConsumeRandomLengthString(96));
  }
  in.weight = vyr::fuzz::code_points_of(input.ConsumeRandomLengthString(24));
  in.first = vyr::fuzz::code_points_of(input.ConsumeRandomLengthString(16));
  in.second = vyr::fuzz::code_points_of(input.ConsumeRandomLengthString(16));
  in.third = vyr::fuzz::code_points_of(input.ConsumeRemainingBytesAsString().substr(0, 16));
  // Strict derivations are only ever handed non-empty identifiers.
  if (in.strict && in.first.empty()) in.first = U"c";
  if (in.strict && in.second.empty()) in.second = U"d";
  // The cognition rule's host imprint splits at "|".
  std::replace(in.third.begin(), in.third.end(), U'|', U'/');

  check_environment_cuts(in);
  check_login_rules(in);
  check_derivations(in);
  check_cognition(in);
  return 0;
}
