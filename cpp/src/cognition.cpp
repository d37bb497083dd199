#include "vyr/cognition.h"

#include <limits>

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::cognition {
namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// What a caller without the operation for a salt that is not plain gets.
[[noreturn]] void refuse_salt(int salt_number) {
  throw Error(ErrorKind::type, "salt" + std::to_string(salt_number) + " is not a plain integer");
}

std::string_view disk_id_of(std::string_view host_imprint) {
  const std::size_t first = host_imprint.find('|');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = host_imprint.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}

// weight[nth] for n = salt `salt_number`: `safe_int(weight_text[n - 1]) if len(weight_text) >= n
// else 1`, the plain cases here, the others by the caller's operations.
std::int64_t weight_digit(std::string_view weight_text, std::size_t weight_length,
                          const Salts& salts, int salt_number, const DigitReader& read_digit,
                          const Operations& operations) {
  const Salt& salt = salts[static_cast<std::size_t>(salt_number - 1)];
  const auto length = static_cast<std::int64_t>(weight_length);
  if (salt.plain) {
    if (length < salt.integer) return 1;
    // salt - 1, negative counted from the end: within the text for every salt down to 1 - length.
    if (salt.integer != kInt64Min && salt.integer - 1 + length >= 0) {
      const std::int64_t index = salt.integer - 1;
      return read_digit(text::at(weight_text, index < 0 ? index + length : index));
    }
    if (!operations.character_at) {
      throw Error(ErrorKind::index, "weight digit position outside the weight text");
    }
  } else {
    if (!operations.length_reaches) refuse_salt(salt_number);
    if (!operations.length_reaches(weight_length, salt_number)) return 1;
    if (!operations.character_at) refuse_salt(salt_number);
  }
  return read_digit(operations.character_at(salt_number));
}

// n of digest[-n:] for n = salt `salt_number`.
std::int64_t tail_length(const Salts& salts, int salt_number, const Operations& operations) {
  const Salt& salt = salts[static_cast<std::size_t>(salt_number - 1)];
  if (salt.plain) return salt.integer;
  if (!operations.tail_length) refuse_salt(salt_number);
  return operations.tail_length(salt_number);
}

}  // namespace

AccountPassword derive_credentials(const FieldReader& rule, std::string_view host_imprint,
                                   std::string_view weight_text, const Salts& salts,
                                   const Digest& digest, const DigitReader& read_digit,
                                   const Operations& operations) {
  const std::string_view disk_id = disk_id_of(host_imprint);
  const std::size_t weight_length = vyr::text::length(weight_text);
  const std::int64_t repeat_count9 =
      weight_length > 8 ? read_digit(vyr::text::at(weight_text, 8)) : 1;

  // Every part is made first and joined after, so a part that is not text fails only at the join.
  JoinedParts parts;
  // `value * salt` for a present value; `salt_number` 0 is the rule type's count.
  const auto add = [&](const FieldValue& value, const Salt& salt, int salt_number) {
    if (value.kind == FieldValue::Kind::absent) return;
    if (value.kind == FieldValue::Kind::text && salt.plain &&
        (!operations.multiply || repeatable(value.text, salt.integer))) {
      parts.add(value.text, salt.integer);
    } else if (operations.multiply) {
      parts.add(operations.multiply(value, salt, salt_number));
    } else if (!salt.plain) {
      refuse_salt(salt_number);
    } else {
      parts.add(value);  // not text: the join fails on it
    }
  };
  add(rule(RuleField::rule_type, 0), Salt::of(repeat_count9), 0);
  if (!disk_id.empty()) add(FieldValue::of(disk_id), salts[1], 2);
  parts.add(rule(RuleField::info_owner, 0));
  add(rule(RuleField::diff1, 0), salts[2], 3);
  add(rule(RuleField::diff2, 0), salts[3], 4);
  add(rule(RuleField::diff3, 0), salts[4], 5);
  // Fields 1, 11, 21 take salt3 ... fields 9, 19, 29 salt2, fields 10, 20, 30 salt1.
  static constexpr std::array<std::size_t, kSaltCount> kExtSaltCycle = {2, 3, 4, 5, 6,
                                                                        7, 8, 9, 1, 0};
  for (int index = 1; index <= static_cast<int>(kExtFieldCount); ++index) {
    const std::size_t salt = kExtSaltCycle[(index - 1) % kSaltCount];
    add(rule(RuleField::ext_field, index), salts[salt], static_cast<int>(salt) + 1);
  }

  const DigestText digest_value = digest(parts.joined(operations.join_failure));
  require_digest_length(digest_value);

  std::int64_t weight_digit4 =
      weight_digit(weight_text, weight_length, salts, 4, read_digit, operations);
  std::int64_t weight_digit5 =
      weight_digit(weight_text, weight_length, salts, 5, read_digit, operations);
  if (weight_digit4 == 0) weight_digit4 = 1;
  if (weight_digit5 == 0) weight_digit5 = 1;

  AccountPassword credentials;
  const std::int64_t account_start = vyr::text::shifted(weight_digit4, -1);
  credentials.account =
      vyr::text::cut(digest_value, account_start, vyr::text::shifted(account_start, 5),
                     tail_length(salts, 1, operations));
  const std::int64_t password_start = vyr::text::shifted(weight_digit5, -1);
  credentials.password =
      vyr::text::cut(digest_value, password_start, vyr::text::shifted(password_start, 7),
                     tail_length(salts, 2, operations));
  return credentials;
}

}  // namespace vyr::cognition
