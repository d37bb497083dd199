// The credentials of a cognition rule: the account and password cut from one digest of the rule's
// fields, repeated by weight digits and salts.
//
// The derivation reads the rule, hashes and reads digits through callbacks, so that a binding can
// hand in the application's own hash service and digit reader and read the rule's fields in the
// order the derivation needs them. Salts are values of the caller's language: the rule uses them
// as repetition counts, in a length comparison, as a text position and as a slice bound. The core
// does so itself for plain integers, with the interpreter's rules (a count <= 0 repeats nothing,
// "the last 0 characters" are all of them, a negative n in "the last n" counts from the front),
// and hands every other value to the caller's operations.
//
// Thread safety: derive_credentials keeps no state; it is as thread-safe as its callbacks.
// Failures: vyr::ShortDigestError for a digest too short to cut; the failures of text::repeat;
// vyr::Error for what an absent operation would have done (see Operations); whatever a callback
// throws passes through unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "vyr/account_password.h"
#include "vyr/collaborators.h"
#include "vyr/joined_parts.h"

namespace vyr::cognition {

// What the collector yields on every machine in this version.
inline constexpr std::string_view kHostImprint =
    "CPU_SERIAL_PLACEHOLDER|DISK_ID_PLACEHOLDER|BOARD_SERIAL_PLACEHOLDER";
// Decimal text of the weight value used when the weight parameters carry none.
inline constexpr std::string_view kDefaultWeightText = "2031071814370926385";
// The refusal of a locker made without salts (None or an empty mapping).
inline constexpr std::string_view kEmptySaltsMessage =
    "动态盐不能为空，请通过 root_key + weight_param 计算后传入";
inline constexpr std::size_t kSaltCount = 10;
inline constexpr std::size_t kExtFieldCount = 30;

// A salt as the derivation reads it. A plain salt is an exact integer, which the core uses itself
// as a count, in the length test, as a position and as a slice bound. Any other (a float, an
// integer beyond 64 bits, an object of the caller's) is the caller's language's to use: each of
// those operations on it goes to the caller's Operations, in the order the derivation runs them.
struct Salt {
  std::int64_t integer = 1;  // the value, when plain
  bool plain = true;

  static Salt of(std::int64_t value) { return {value, true}; }
  static Salt odd() { return {0, false}; }
};

// salt1 ... salt10, in that order; an absent salt is Salt::of(1).
using Salts = std::array<Salt, kSaltCount>;

// The fields of a rule that go into the digest, in the order they are read.
enum class RuleField { rule_type, info_owner, diff1, diff2, diff3, ext_field };

// One field as read: absent when it tests false, text when it is a text, otherwise a value that
// is not text (the caller's `handle` for it), which only the caller's language multiplies.
using FieldValue = vyr::Part;

// Reads one field of the rule; `ext_index` is 1..30 for RuleField::ext_field, 0 otherwise.
using FieldReader = std::function<FieldValue(RuleField field, int ext_index)>;
using vyr::Digest;
using vyr::DigitReader;

// What the caller's language does where the core does not answer for it: a salt that is not
// plain, a field that is not text, a repetition too long to build here, a digit position outside
// the weight text, a part that is not text at the join. A binding runs its interpreter's own
// operation on the caller's objects, so that result and failure are that interpreter's. Where an
// operation is left empty the core fails instead, with a vyr::Error of kind type (index for a
// position outside the weight text) and a text of its own.
struct Operations {
  // `value * multiplier`: salt `salt_number` (1..10) or, for 0, the rule type's count (which
  // `salt` then holds). Called for every product but text times a plain count it can build.
  std::function<FieldValue(const FieldValue& value, const Salt& salt, int salt_number)> multiply;
  // `len(weight_text) >= salt` for salt `salt_number` (4 or 5), not plain.
  std::function<bool(std::size_t length, int salt_number)> length_reaches;
  // `weight_text[salt - 1]` for salt `salt_number` (4 or 5), not plain or outside the text: the
  // character, as UTF-8.
  std::function<std::string(int salt_number)> character_at;
  // n of `digest[-n:]` for n = salt `salt_number` (1 or 2), not plain: the interpreter's slice
  // bound of -salt, negated.
  std::function<std::int64_t(int salt_number)> tail_length;
  // The join failing at a part that is not text.
  JoinFailure join_failure;
};

// The account and password of a rule.
//
//   parts  = rule_type * weight[9th], disk_id * salt2, info_owner, diff1 * salt3,
//            diff2 * salt4, diff3 * salt5, ext_field(i) * cycle[(i - 1) % 10] for i in 1..30,
//            each only when present; cycle = salt3..salt10, salt2, salt1
//   digest = digest(join(parts))      (at least 64 characters, else ShortDigestError)
//   account  = digest[d4 - 1 : d4 + 4] + digest[-salt1:]   d4 = weight[salt4th] (0 -> 1)
//   password = digest[d5 - 1 : d5 + 6] + digest[-salt2:]   d5 = weight[salt5th] (0 -> 1)
//
// weight[nth] is weight_text[n - 1] when len(weight_text) >= n, else 1; disk_id is the second "|"
// item of `host_imprint` ("" when it has none). Positions and lengths count code points.
AccountPassword derive_credentials(const FieldReader& rule, std::string_view host_imprint,
                                   std::string_view weight_text, const Salts& salts,
                                   const Digest& digest, const DigitReader& read_digit,
                                   const Operations& operations = {});

}  // namespace vyr::cognition
