#include "vyr/cognition.h"

#include <limits>
#include <optional>

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::cognition {
namespace {

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

const char kIndexTooLarge[] = "cannot fit 'int' into an index-sized integer";

// The count of `text * salt`.
std::int64_t repeat_count(const Salt& salt) {
  if (salt.kind != Salt::Kind::integer) {
    throw Error(ErrorKind::type,
                "can't multiply sequence by non-int of type '" + salt.type_name + "'");
  }
  if (!salt.fits) throw Error(ErrorKind::overflow, kIndexTooLarge);
  return salt.integer;
}

// len(text) >= salt
bool length_reaches(std::size_t length, const Salt& salt) {
  switch (salt.kind) {
    case Salt::Kind::integer:
      return static_cast<std::int64_t>(length) >= salt.integer;
    case Salt::Kind::real:
      return static_cast<double>(length) >= salt.real;
    case Salt::Kind::other:
      break;
  }
  throw Error(ErrorKind::type,
              "'>=' not supported between instances of 'int' and '" + salt.type_name + "'");
}

// text[salt - 1]
std::string character_at(std::string_view text, const Salt& salt) {
  if (salt.kind != Salt::Kind::integer) {
    throw Error(ErrorKind::type, "string indices must be integers, not '" + salt.type_name + "'");
  }
  if (!salt.fits || salt.integer == kInt64Min) throw Error(ErrorKind::index, kIndexTooLarge);
  return vyr::text::at(text, salt.integer - 1);
}

// The n of text[-n:] for n = salt, once the interpreter would take -salt as a slice bound.
std::int64_t tail_length(const Salt& salt) {
  switch (salt.kind) {
    case Salt::Kind::integer:
      return salt.integer;
    case Salt::Kind::real:
      throw Error(ErrorKind::type,
                  "slice indices must be integers or None or have an __index__ method");
    case Salt::Kind::other:
      break;
  }
  throw Error(ErrorKind::type, "bad operand type for unary -: '" + salt.type_name + "'");
}

// The hashed parts, joined as they come into the combined text; a part that is not text fails at
// the join, as "".join() fails on it, after every field has been read.
class Parts {
 public:
  void add_repeated(const FieldValue& value, std::int64_t count) {
    if (value.kind == FieldValue::Kind::text) {
      joined_.append(value.text, count);
    } else if (!first_other_) {
      first_other_ = "sequence item " + std::to_string(count_) + ": expected str instance, " +
                     value.text + " found";
    }
    ++count_;
  }

  std::string_view joined() const {
    if (first_other_) throw Error(ErrorKind::type, *first_other_);
    return joined_.view();
  }

 private:
  vyr::text::RepeatedText joined_;  // the combined text
  std::size_t count_ = 0;
  std::optional<std::string> first_other_;
};

std::string_view disk_id_of(std::string_view host_imprint) {
  const std::size_t first = host_imprint.find('|');
  if (first == std::string_view::npos) return {};
  const std::string_view rest = host_imprint.substr(first + 1);
  return rest.substr(0, rest.find('|'));
}

}  // namespace

AccountPassword derive_credentials(const FieldReader& rule, std::string_view host_imprint,
                                   std::string_view weight_text, const Salts& salts,
                                   const Digest& digest, const DigitReader& read_digit,
                                   const Multiply& multiply, const TailLength& tail_length_of) {
  const std::string_view disk_id = disk_id_of(host_imprint);
  const std::size_t weight_length = vyr::text::length(weight_text);
  const std::int64_t repeat_count9 =
      weight_length > 8 ? read_digit(vyr::text::at(weight_text, 8)) : 1;

  Parts parts;
  // `value * salt` for a present value; `salt_number` 0 is the rule type's count.
  const auto add = [&](const FieldValue& value, const Salt& salt, int salt_number) {
    if (value.kind == FieldValue::Kind::absent) return;
    const bool repeats_text =
        value.kind == FieldValue::Kind::text && salt.kind == Salt::Kind::integer && salt.plain;
    if (multiply && !repeats_text) {
      parts.add_repeated(multiply(value, salt, salt_number), 1);
    } else {
      parts.add_repeated(value, repeat_count(salt));
    }
  };
  add(rule(RuleField::rule_type, 0), Salt::of(repeat_count9), 0);
  if (!disk_id.empty()) add(FieldValue::of(disk_id), salts[1], 2);
  if (FieldValue info_owner = rule(RuleField::info_owner, 0);
      info_owner.kind != FieldValue::Kind::absent) {
    parts.add_repeated(info_owner, 1);
  }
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

  const DigestText digest_value = digest(parts.joined());
  require_digest_length(digest_value);

  std::int64_t weight_digit4 =
      length_reaches(weight_length, salts[3]) ? read_digit(character_at(weight_text, salts[3])) : 1;
  std::int64_t weight_digit5 =
      length_reaches(weight_length, salts[4]) ? read_digit(character_at(weight_text, salts[4])) : 1;
  if (weight_digit4 == 0) weight_digit4 = 1;
  if (weight_digit5 == 0) weight_digit5 = 1;

  const auto tail = [&](int salt_number) {
    const Salt& salt = salts[static_cast<std::size_t>(salt_number - 1)];
    if (salt.kind != Salt::Kind::integer && tail_length_of) return tail_length_of(salt_number);
    return tail_length(salt);
  };
  AccountPassword credentials;
  const std::int64_t account_start = vyr::text::shifted(weight_digit4, -1);
  credentials.account =
      vyr::text::cut(digest_value, account_start, vyr::text::shifted(account_start, 5), tail(1));
  const std::int64_t password_start = vyr::text::shifted(weight_digit5, -1);
  credentials.password =
      vyr::text::cut(digest_value, password_start, vyr::text::shifted(password_start, 7), tail(2));
  return credentials;
}

}  // namespace vyr::cognition
