#include "vyr/credentials.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "vyr/errors.h"
#include "vyr/text.h"

namespace vyr::credentials {
namespace {

// What a caller without the operation for a count that is not plain gets.
[[noreturn]] void not_plain(int number) {
  throw Error(ErrorKind::type, "salt" + std::to_string(number) + " is not a plain integer");
}

// first * first_count + second * second_count, with the identifiers' fallbacks when tolerant.
void repeated_pair(std::string_view first, std::int64_t first_count, std::string_view second,
                   std::int64_t second_count, text::RepeatedText& out) {
  out.append(first, first_count);
  out.append(second, second_count);
}

// The identifiers a derivation hashes: on the tolerant paths an empty one is its fallback.
std::pair<std::string_view, std::string_view> identifiers(std::string_view cpu_serial,
                                                          std::string_view disk_id,
                                                          Derivation derivation) {
  if (derivation == Derivation::tolerant) {
    if (cpu_serial.empty()) cpu_serial = kCpuFallback;
    if (disk_id.empty()) disk_id = kDiskFallback;
  }
  return {cpu_serial, disk_id};
}

// text[start:end] + text[-tail:]: the shape of every cut of the environment cipher and the user
// password. Strict cuts reset a start past the end to 0 and clip the end to the text.
std::string cut(std::string_view utf8, std::int64_t start, std::int64_t end, std::int64_t tail,
                Derivation derivation) {
  // An end past the text clips as in any slice. A text has at least a quarter as many code points
  // as bytes, so the starts of a digest's cuts are told apart from its end without counting.
  if (derivation == Derivation::strict && start >= static_cast<std::int64_t>(utf8.size() / 4) &&
      start >= static_cast<std::int64_t>(text::length(utf8))) {
    start = 0;
  }
  return text::cut(utf8, start, end, tail);
}

}  // namespace

bool collection_failed(std::string_view cpu_serial, std::string_view disk_id) {
  return text::contains(cpu_serial, kFailureMarker) || text::contains(disk_id, kFailureMarker);
}

// ---------------------------------------------------------------------------------------------

void user_password_text(std::string_view cpu_serial, std::string_view disk_id, std::int64_t salt1,
                        std::int64_t salt2, Derivation derivation, text::RepeatedText& out) {
  const auto [cpu, disk] = identifiers(cpu_serial, disk_id, derivation);
  repeated_pair(disk, salt1, cpu, salt2, out);
}

std::string user_password_cut(std::string_view digest, std::int64_t salt3, Derivation derivation) {
  return cut(digest, text::shifted(salt3, -1), 25, 5, derivation);
}

std::string user_password(std::string_view cpu_serial, std::string_view disk_id,
                          const UserPasswordSalts& salts, const Digest& digest,
                          Derivation derivation) {
  text::RepeatedText combined;
  user_password_text(cpu_serial, disk_id, salts.salt1, salts.salt2, derivation, combined);
  const DigestText hash_value = digest(combined.view());
  if (derivation == Derivation::strict) require_digest_length(hash_value);
  return user_password_cut(hash_value, salts.salt3, derivation);
}

// ---------------------------------------------------------------------------------------------

AccountPassword cut_credentials(std::string_view cipher, std::int64_t salt1, std::int64_t salt2,
                                std::int64_t salt5, Derivation derivation) {
  return cut_credentials(cipher, {salt2, salt5, salt1, salt1}, derivation);
}

AccountPassword cut_credentials(std::string_view cipher, const CipherCuts& cuts,
                                Derivation derivation) {
  return AccountPassword{
      cut(cipher, text::shifted(cuts.account_start, -1), 5, cuts.account_tail, derivation),
      cut(cipher, text::shifted(cuts.password_start, -1), 20, cuts.password_tail, derivation)};
}

void site_seal_text(std::string_view cpu_serial, std::string_view disk_id, std::int64_t salt4,
                    std::int64_t salt2, Derivation derivation, text::RepeatedText& out) {
  const auto [cpu, disk] = identifiers(cpu_serial, disk_id, derivation);
  repeated_pair(disk, salt4, cpu, salt2, out);
}

SiteSeal site_seal(std::string_view cpu_serial, std::string_view disk_id,
                   const salts::RuleSalts& salts, const Digest& digest, Derivation derivation) {
  text::RepeatedText combined;
  site_seal_text(cpu_serial, disk_id, salts.salt4, salts.salt2, derivation, combined);
  SiteSeal result;
  result.cipher = std::string(digest(combined.view()).view());
  if (derivation == Derivation::strict) require_digest_length(result.cipher);
  result.credentials =
      cut_credentials(result.cipher, salts.salt1, salts.salt2, salts.salt5, derivation);
  return result;
}

// ---------------------------------------------------------------------------------------------

Count one_for_zero(const Count& count, int number, const ZeroTest& equals_zero) {
  if (count.plain) return count.value == 0 ? Count(1) : count;
  if (!equals_zero) not_plain(number);
  return equals_zero(number) ? Count(1) : count;
}

int ext_salt_number(std::size_t position) {
  static constexpr std::array<int, 10> kCycle = {3, 4, 5, 6, 7, 8, 9, 10, 2, 1};
  return kCycle[position % kCycle.size()];
}

namespace {

// The positions of `fields` in ascending order of their names: by code point where every name is
// text (UTF-8 orders as code points do; names of one dict are distinct, so no value is compared),
// otherwise by the caller's sort.
std::vector<std::size_t> sorted_positions(std::span<const ExtField> fields,
                                          const InfoOperations& operations) {
  const bool text_names = std::none_of(fields.begin(), fields.end(),
                                       [](const ExtField& field) { return field.name.other; });
  if (!text_names) {
    if (!operations.sort) throw Error(ErrorKind::type, "an extension field's name is not text");
    return operations.sort(fields);
  }
  std::vector<std::size_t> order(fields.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
    return fields[left].name.text < fields[right].name.text;
  });
  return order;
}

}  // namespace

std::string info_cipher(const InfoItem& item, const SaltReader& salt, const CountReader& safe_int,
                        const Digest& digest, const InfoOperations& operations) {
  Count repeat_9 = 1;
  if (text::is_ascii(item.weight_text)) {
    // The decimal text of a weight: a character is a byte, read in place.
    if (item.weight_text.size() > 8) repeat_9 = safe_int(item.weight_text.substr(8, 1));
  } else if (text::length(item.weight_text) > 8) {
    repeat_9 = safe_int(text::at(item.weight_text, 8));
  }
  repeat_9 = one_for_zero(repeat_9, 0, operations.equals_zero);

  JoinedParts components;
  // `value * count` as one part: a text by a plain count here, anything else by the caller.
  const auto append = [&](const ItemValue& value, const Count& count, int number) {
    if (!value.other && count.plain &&
        (!operations.multiply || repeatable(value.text, count.value))) {
      components.add(value.text, count.value);
    } else if (operations.multiply) {
      components.add(operations.multiply(value, count, number));
    } else if (value.other) {
      throw Error(ErrorKind::type, "an extension value is not text");
    } else {
      not_plain(number);
    }
  };
  append(item.info_type, repeat_9, 0);
  append(item.site_seal, salt(2), 2);
  components.add(item.info_owner);
  const std::array<Count, 3> counts = {salt(3), salt(4), salt(5)};
  const std::array<std::string_view, 3> differences = {item.diff_1, item.diff_2, item.diff_3};
  for (std::size_t i = 0; i < differences.size(); ++i) {
    if (differences[i].empty()) {
      components.add(std::string_view{});
    } else {
      append(differences[i], counts[i], static_cast<int>(i) + 3);
    }
  }
  if (item.ext_fields) {
    const std::span<const ExtField> fields = item.ext_fields();
    const std::vector<std::size_t> order = sorted_positions(fields, operations);
    for (std::size_t position = 0; position < order.size(); ++position) {
      const int number = ext_salt_number(position);
      const Count count = salt(number);
      const ItemValue& value = fields[order[position]].value;
      if (value.other || !value.text.empty()) append(value, count, number);
    }
  }
  return std::string(digest(components.joined(operations.join_failure)).view());
}

AccountPassword virtual_credentials(std::string_view info_cipher, const Count& salt4,
                                    const Count& salt5, const Count& salt1, const Count& salt2,
                                    const VirtualOperations& operations) {
  const Count start4 = one_for_zero(salt4, 4, operations.equals_zero);
  const Count start5 = one_for_zero(salt5, 5, operations.equals_zero);
  const Count tail1 = one_for_zero(salt1, 1, operations.equals_zero);
  const Count tail2 = one_for_zero(salt2, 2, operations.equals_zero);
  // Then each bound as its slice converts it, in the order of the cuts.
  const auto start = [&](const Count& count, int number, std::int64_t span) {
    if (count.plain) return count.value;
    if (!operations.start) not_plain(number);
    return operations.start(number, span);
  };
  const auto tail = [&](const Count& count, int number) {
    if (count.plain) return count.value;
    if (!operations.tail) not_plain(number);
    return operations.tail(number);
  };
  const std::int64_t account_start = start(start4, 4, 5);
  const std::int64_t account_tail = tail(tail1, 1);
  const std::int64_t password_start = start(start5, 5, 7);
  const std::int64_t password_tail = tail(tail2, 2);
  return AccountPassword{
      text::cut(info_cipher, account_start, text::shifted(account_start, 5), account_tail),
      text::cut(info_cipher, password_start, text::shifted(password_start, 7), password_tail)};
}

}  // namespace vyr::credentials
