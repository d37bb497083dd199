/*
 * Helpers for root keys, three-field records and weight expansions. A root key carries a weight
 * parameter after kRootKeySeparator. A record joins three fields with kRecordSeparator, and
 * split_record reverses join_record when no field contains that separator. expand_weight checks a
 * weight parameter through caller-supplied digit callbacks and rotates kDefaultExpansion by its
 * first digit.
 */
#include "vyr/vault.h"

#include "vyr/text.h"

namespace vyr::vault {

std::string cipher_key_text(std::string_view aes_key_2) {
  // Takes the first kCipherKeyLength characters of the key and reverses them.
  return text::reverse(text::slice(aes_key_2, 0, kCipherKeyLength));
}

bool has_weight_parameter(std::string_view root_key) {
  return !root_key.empty() && text::contains(root_key, kRootKeySeparator);
}

// Expects a separator to be present, so callers check has_weight_parameter first. The weight part
// ends at a second separator or at the end of the text: "key", sep, "7", sep, "x" gives {"key",
// "7"}.
RootKeyParts split_root_key(std::string_view root_key) {
  const std::string_view stripped = text::strip(root_key);
  const std::size_t first = stripped.find(kRootKeySeparator);
  const std::size_t second = stripped.find(kRootKeySeparator, first + 1);
  const std::size_t weight_end = second == std::string_view::npos ? stripped.size() : second;
  return {stripped.substr(0, first), stripped.substr(first + 1, weight_end - first - 1)};
}

Record join_record(std::string_view root_key, std::string_view migrate_key_hash,
                   std::string_view host_imprint) {
  Record record;
  record.reserve(root_key.size() + migrate_key_hash.size() + host_imprint.size() + 2);
  record.append(root_key);
  record.append(kRecordSeparator);
  record.append(migrate_key_hash);
  record.append(kRecordSeparator);
  record.append(host_imprint);
  return record;
}

// Accepts exactly two separators; fewer or more give nullopt. Fields may be empty.
std::optional<std::array<std::string_view, 3>> split_record(std::string_view record) {
  const std::size_t first = record.find(kRecordSeparator);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = record.find(kRecordSeparator, first + 1);
  if (second == std::string_view::npos ||
      record.find(kRecordSeparator, second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::array<std::string_view, 3>{record.substr(0, first),
                                         record.substr(first + 1, second - first - 1),
                                         record.substr(second + 1)};
}

// Digits 1 to 9 rotate the default so it starts at index digit-1 and wraps: digit 3 reads indices
// 2..8, 0, 1. Any other digit, 0 included, gives the default unchanged.
std::string expansion_of(std::int64_t digit) {
  if (digit < 1 || digit > 9) return std::string(kDefaultExpansion);
  std::string expanded;
  for (std::int64_t i = 0; i < 9; ++i) {
    expanded.push_back(kDefaultExpansion[static_cast<std::size_t>((digit - 1 + i) % 9)]);
  }
  return expanded;
}

std::string expand_weight(std::string_view weight_param, const DigitTest& is_digit,
                          const DigitReader& read_digit) {
  if (weight_param.empty()) return std::string(kDefaultExpansion);
  // The whole parameter must pass is_digit, but only its first code point is read: "42" expands as
  // 4.
  for (std::size_t offset = 0; offset < weight_param.size();) {
    const text::CodePoint character = text::decode_at(weight_param, offset);
    if (!is_digit(character.value)) return std::string(kDefaultExpansion);
    offset += character.size;
  }
  return expansion_of(read_digit(weight_param.substr(0, text::decode_at(weight_param, 0).size)));
}

}  // namespace vyr::vault
