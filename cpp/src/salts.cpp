#include "vyr/salts.h"

#include "vyr/errors.h"
#include "vyr/text.h"
#include "vyr/weight.h"

namespace vyr::salts {
namespace {

// 2^64 % 10: the weight of one carry out of the low 64 bits of the code point sum.
constexpr std::uint64_t kCarryModTen = 6;

// Code points below 2^21: a run of this many bytes sums to less than 2^61, so adding one run's
// sum to a 64-bit total can carry at most once.
constexpr std::size_t kRunBytes = std::size_t{1} << 40;

// The code point sum as high * 2^64 + low, exact for any text. A realistic key stays far below
// 2^64 (it would take some 10^13 characters), but the rule asks for exact arithmetic.
struct CodePointSum {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
};

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

CodePointSum code_point_sum(std::string_view utf8) {
  CodePointSum sum;
  while (!utf8.empty()) {
    // Cut runs at code point boundaries only.
    std::size_t run = utf8.size() <= kRunBytes ? utf8.size() : kRunBytes;
    while (run < utf8.size() && is_continuation(utf8[run])) ++run;
    const std::uint64_t run_sum = text::code_point_sum(utf8.substr(0, run));
    sum.low += run_sum;
    sum.high += sum.low < run_sum;
    utf8.remove_prefix(run);
  }
  return sum;
}

std::int64_t or_fallback(std::int64_t raw, std::size_t index) {
  return raw != 0 ? raw : kFallbacks[index];
}

}  // namespace

std::string missing_salt_message(std::string_view number_text) {
  std::string message = "动态盐";
  message.append(number_text).append("不存在");
  return message;
}

Salts extract(std::string_view personal_key, std::string_view weight_text,
              const weight::DigitReader& read_digit) {
  const std::size_t key_length = text::length(personal_key);
  if (key_length < kMinPersonalKeyLength) {
    throw Error(ErrorKind::value, std::string(kShortPersonalKeyMessage));
  }
  if (!weight::is_positive(weight_text)) {
    throw Error(ErrorKind::value, std::string(kNonPositiveWeightMessage));
  }

  // Every operand modulo 10; all of them are non-negative.
  const std::uint64_t length_units = key_length % 10;
  const std::uint64_t length_tens = (key_length / 10) % 10;
  const auto weight_units = static_cast<std::uint64_t>(weight_text.back() - '0');
  const CodePointSum sum = code_point_sum(personal_key);
  const std::uint64_t sum_units = (sum.high % 10 * kCarryModTen + sum.low % 10) % 10;
  // key_length < 2^64, so XOR leaves the high part alone.
  const std::uint64_t xor_units = (sum.high % 10 * kCarryModTen + (sum.low ^ key_length) % 10) % 10;

  const auto units = [](std::uint64_t value) { return static_cast<std::int64_t>(value % 10); };
  Salts salts{};
  salts[0] = or_fallback(units(length_units), 0);
  salts[1] = or_fallback(units(weight_units), 1);
  salts[2] = or_fallback(units(sum_units), 2);
  salts[3] = or_fallback(units(length_units + weight_units), 3);
  salts[4] = or_fallback(
      weight_text.size() < 2 ? 1 : read_digit(weight_text.substr(weight_text.size() - 2, 1)), 4);
  salts[5] = or_fallback(units(sum_units + weight_units), 5);
  salts[6] = or_fallback(units(length_units * length_tens), 6);
  salts[7] = or_fallback(units(length_units * weight_units), 7);
  salts[8] = or_fallback(units(xor_units), 8);
  salts[9] = or_fallback(units(weight_units * sum_units), 9);
  return salts;
}

}  // namespace vyr::salts
