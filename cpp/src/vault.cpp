#include "vyr/vault.h"

#include <vector>

#include "vyr/text.h"

namespace vyr::vault {
namespace {

// Byte length of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

char32_t code_point_at(std::string_view utf8, std::size_t offset, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[offset + i]); };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
      return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    default:
      return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
             (byte(3) & 0x3Fu);
  }
}

// The interpreter's white space: what str.strip() removes.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Offsets of the code points of a text, and its byte size last.
std::vector<std::size_t> boundaries(std::string_view utf8) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    out.push_back(i);
    i += sequence_length(static_cast<unsigned char>(utf8[i]));
  }
  out.push_back(utf8.size());
  return out;
}

std::string_view strip(std::string_view utf8) {
  const std::vector<std::size_t> at = boundaries(utf8);
  std::size_t first = 0;
  std::size_t last = at.size() - 1;  // index of the end
  auto space = [&](std::size_t k) {
    return is_space(code_point_at(utf8, at[k], at[k + 1] - at[k]));
  };
  while (first < last && space(first)) ++first;
  while (last > first && space(last - 1)) --last;
  return utf8.substr(at[first], at[last] - at[first]);
}

}  // namespace

std::string cipher_key_text(std::string_view aes_key_2) {
  const std::string head = text::slice(aes_key_2, 0, kCipherKeyLength);
  const std::vector<std::size_t> at = boundaries(head);
  std::string reversed;
  reversed.reserve(head.size());
  for (std::size_t k = at.size() - 1; k > 0; --k) {
    reversed.append(head, at[k - 1], at[k] - at[k - 1]);
  }
  return reversed;
}

bool has_weight_parameter(std::string_view root_key) {
  return !root_key.empty() && text::contains(root_key, kRootKeySeparator);
}

RootKeyParts split_root_key(std::string_view root_key) {
  const std::string_view stripped = strip(root_key);
  const std::size_t first = stripped.find(kRootKeySeparator);
  const std::size_t second = stripped.find(kRootKeySeparator, first + 1);
  const std::size_t weight_end = second == std::string_view::npos ? stripped.size() : second;
  return {std::string(stripped.substr(0, first)),
          std::string(stripped.substr(first + 1, weight_end - first - 1))};
}

std::string join_record(std::string_view root_key, std::string_view migrate_key_hash,
                        std::string_view host_imprint) {
  std::string record;
  record.reserve(root_key.size() + migrate_key_hash.size() + host_imprint.size() + 2);
  record.append(root_key).append(kRecordSeparator);
  record.append(migrate_key_hash).append(kRecordSeparator);
  record.append(host_imprint);
  return record;
}

std::optional<std::array<std::string, 3>> split_record(std::string_view record) {
  const std::size_t first = record.find(kRecordSeparator);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = record.find(kRecordSeparator, first + 1);
  if (second == std::string_view::npos ||
      record.find(kRecordSeparator, second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::array<std::string, 3>{std::string(record.substr(0, first)),
                                    std::string(record.substr(first + 1, second - first - 1)),
                                    std::string(record.substr(second + 1))};
}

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
  const std::vector<std::size_t> at = boundaries(weight_param);
  for (std::size_t k = 0; k + 1 < at.size(); ++k) {
    if (!is_digit(code_point_at(weight_param, at[k], at[k + 1] - at[k]))) {
      return std::string(kDefaultExpansion);
    }
  }
  return expansion_of(read_digit(weight_param.substr(0, at[1])));
}

}  // namespace vyr::vault
