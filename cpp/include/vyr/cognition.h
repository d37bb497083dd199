// The credentials of a cognition rule: the account and password cut from one digest of the rule's
// fields, repeated by weight digits and salts.
//
// The derivation reads the rule, hashes and reads digits through callbacks, so that a binding can
// hand in the application's own hash service and digit reader and read the rule's fields in the
// order the derivation needs them. Salts are values of the caller's language: the rule uses them
// as repetition counts, in a length comparison, as a text position and as a slice bound, each with
// the interpreter's rules (a count <= 0 repeats nothing, "the last 0 characters" are all of them,
// a negative n in "the last n" counts from the front).
//
// Thread safety: derive_credentials keeps no state; it is as thread-safe as its callbacks.
// Failures: vyr::Error with the kind and text the interpreter gives for the same fault
// (vyr::ShortDigestError for a digest too short to cut); whatever a callback throws passes through
// unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/account_password.h"
#include "vyr/collaborators.h"

namespace vyr::cognition {

// What the collector yields on every machine in this version.
inline constexpr std::string_view kHostImprint =
    "CPU_SERIAL_PLACEHOLDER|DISK_ID_PLACEHOLDER|BOARD_SERIAL_PLACEHOLDER";
// Decimal text of the weight value used when the weight parameters carry none.
inline constexpr std::string_view kDefaultWeightText = "2031071814370926385";
inline constexpr std::size_t kSaltCount = 10;
inline constexpr std::size_t kExtFieldCount = 30;

// A salt as the interpreter would use it.
struct Salt {
  enum class Kind {
    integer,  // an int (or bool, or anything with __index__): `integer` holds it
    real,     // a float: `real` holds it; it compares but neither repeats, indexes nor slices
    other,    // anything else: `type_name` names it for the messages
  };
  Kind kind = Kind::integer;
  std::int64_t integer = 1;  // saturated to the 64-bit range when `fits` is false
  bool fits = true;          // whether the integer fits an index-sized (64-bit) integer
  double real = 0.0;
  std::string type_name = "int";
  // Whether `text * salt` is the plain repetition: the interpreter's own int, which brings no
  // multiplication of its own. Any other salt is multiplied through the caller's Multiply.
  bool plain = true;

  static Salt of(std::int64_t value) { return Salt{Kind::integer, value, true, 0.0, "int"}; }
};

// salt1 ... salt10, in that order; an absent salt is Salt::of(1).
using Salts = std::array<Salt, kSaltCount>;

// The fields of a rule that go into the digest, in the order they are read.
enum class RuleField { rule_type, info_owner, diff1, diff2, diff3, ext_field };

// One field as read: absent when it tests false, text when it is a text, otherwise `other`
// (its type name in `text`), which fails when the parts are joined.
struct FieldValue {
  enum class Kind { absent, text, other };
  Kind kind = Kind::absent;
  std::string text;  // UTF-8 when kind == text; the type name when kind == other

  static FieldValue absent() { return {}; }
  static FieldValue of(std::string_view utf8) { return {Kind::text, std::string(utf8)}; }
};

// Reads one field of the rule; `ext_index` is 1..30 for RuleField::ext_field, 0 otherwise.
using FieldReader = std::function<FieldValue(RuleField field, int ext_index)>;
using vyr::Digest;
using vyr::DigitReader;

// `value * multiplier` as the caller's language computes it, for every pair other than text
// times a plain integer salt: a value that is not text, or a salt that is not plain.
// `salt_number` is 1..10 for a salt and 0 for the rule type's count (which `salt` then holds).
// The product is joined as it comes back: text, or `other`, which fails at the join.
using Multiply =
    std::function<FieldValue(const FieldValue& value, const Salt& salt, int salt_number)>;

// n of `digest[-n:]` for n = salt `salt_number` (1 or 2) when that salt is not an integer, as the
// caller's language computes it (negation, then conversion to a slice bound): its result or its
// failure.
using TailLength = std::function<std::int64_t(int salt_number)>;

// The account and password of a rule.
//
//   parts  = rule_type * weight[9th], disk_id * salt2, info_owner, diff1 * salt3,
//            diff2 * salt4, diff3 * salt5, ext_field(i) * cycle[(i - 1) % 10] for i in 1..30,
//            each only when present; cycle = salt3..salt10, salt2, salt1
//   digest = digest(join(parts))      (at least 64 characters, else ShortDigestError)
//   account  = digest[d4 - 1 : d4 + 4] + digest[-salt1:]   d4 = weight[salt4th] (0 -> 1)
//   password = digest[d5 - 1 : d5 + 6] + digest[-salt2:]   d5 = weight[salt5th] (0 -> 1)
//
// A digit position beyond the weight text reads as 1; disk_id is the second "|" item of
// `host_imprint` ("" when it has none). Positions and lengths count code points. Without
// `multiply`, every present value is repeated as text by the salt's count; without
// `tail_length`, a salt that is not an integer fails as a slice bound here.
AccountPassword derive_credentials(const FieldReader& rule, std::string_view host_imprint,
                                   std::string_view weight_text, const Salts& salts,
                                   const Digest& digest, const DigitReader& read_digit,
                                   const Multiply& multiply = {},
                                   const TailLength& tail_length = {});

}  // namespace vyr::cognition
