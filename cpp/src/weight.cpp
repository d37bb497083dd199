/*
 * Builds and checks weight texts, which are a timestamp followed by kRandomDigits random digits.
 * It also maps a 1-based digit position to an index counted from either end. Parsing errors raise
 * Error; split and digit_index give nullopt when they refuse.
 */
#include "vyr/weight.h"

#include <charconv>

#include "vyr/errors.h"

namespace vyr::weight {

// Accepts a single byte '0'..'9' and throws Error of kind value otherwise; 0 is accepted.
std::int64_t read_ascii_digit(std::string_view character) {
  if (character.size() != 1 || character[0] < '0' || character[0] > '9') {
    throw Error(ErrorKind::value, "not a decimal digit: '" + std::string(character) + "'");
  }
  return character[0] - '0';
}

// True only when every byte is an ASCII digit and at least one is non-zero; empty text gives
// false.
bool is_positive(std::string_view integer_text) {
  bool non_zero = false;
  for (char c : integer_text) {
    if (c < '0' || c > '9') return false;
    non_zero = non_zero || c != '0';
  }
  return non_zero;
}

std::string compose(std::string_view timestamp_text, std::string_view random_text) {
  std::string weight_text;
  weight_text.reserve(timestamp_text.size() + random_text.size());
  weight_text.append(timestamp_text).append(random_text);
  return weight_text;
}

std::optional<TextParts> split(std::string_view weight_text) {
  // Needs at least one timestamp digit ahead of the random part.
  if (weight_text.size() < kRandomDigits + 1) return std::nullopt;
  const std::size_t cut = weight_text.size() - kRandomDigits;
  return TextParts{weight_text.substr(0, cut), weight_text.substr(cut), weight_text.size()};
}

bool is_plausible(std::string_view weight_text) {
  return is_positive(weight_text) && weight_text.size() >= kMinDigits &&
         weight_text.size() <= kMaxDigits;
}

std::optional<std::size_t> digit_index(std::string_view weight_text, std::string_view position_text,
                                       CountFrom from) {
  if (!is_positive(position_text)) return std::nullopt;
  // is_positive guarantees a non-zero digit, so leading zeros are stripped safely here.
  const std::string_view digits = position_text.substr(position_text.find_first_not_of('0'));
  std::uint64_t position = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
  // A position too large for 64 bits is beyond any text that memory can hold.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (position > weight_text.size()) return std::nullopt;
  const auto offset = static_cast<std::size_t>(position);
  // Position 1 counted from the start is index 0; counted from the end of a 16-digit text it is
  // index 15.
  return from == CountFrom::start ? offset - 1 : weight_text.size() - offset;
}

std::string position_message(std::string_view position_text) {
  std::string message = "位置";
  message.append(position_text).append("超出权重参数长度范围");
  return message;
}

}  // namespace vyr::weight
