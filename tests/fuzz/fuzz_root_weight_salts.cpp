// The root key, weight and salts rules against plain references: the root key split (at the first
// "_", and the vault's strip-then-split), the weight text helpers, and the ten salts computed with
// exact 128-bit arithmetic where the core reduces every operand modulo 10.
#include <algorithm>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/errors.h"
#include "vyr/root_key.h"
#include "vyr/salts.h"
#include "vyr/vault.h"
#include "vyr/weight.h"

namespace {

using vyr::fuzz::check;
using vyr::fuzz::CodePoints;
using vyr::fuzz::to_utf8;
using Unsigned = unsigned __int128;

// The decimal text of a positive integer of at most 30 digits, or nothing for any other text.
std::optional<Unsigned> positive_value(std::string_view text) {
  // 30 digits stay below 10^30, far under 2^128, so the sum cannot overflow. Leading zeros are
  // allowed ("007" is 7); all zeros give nothing.
  if (text.empty() || text.size() > 30) return std::nullopt;
  Unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<Unsigned>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

// Predicts the error first: the key length, counted in code points, is checked before the weight,
// so a short key with a bad weight gets the short-key message.
void check_salts(const CodePoints& key, const std::string& weight_text) {
  const std::string key_text = to_utf8(key);
  std::string expected_error;
  if (key.size() < vyr::salts::kMinPersonalKeyLength) {
    expected_error = vyr::salts::kShortPersonalKeyMessage;
  } else if (!vyr::weight::is_positive(weight_text)) {
    expected_error = vyr::salts::kNonPositiveWeightMessage;
  }
  vyr::salts::Salts salts{};
  try {
    salts = vyr::salts::extract(key_text, weight_text, vyr::weight::read_ascii_digit);
    check(expected_error.empty(), "extract accepted a short key or a weight not above zero");
  } catch (const vyr::Error& error) {
    check(error.what() == expected_error, "extract failed with another message");
    return;
  }
  const std::optional<Unsigned> weight = positive_value(weight_text);
  // Weights longer than 30 digits are checked only for acceptance.
  if (!weight) return;  // beyond the reference's 30 digits
  const Unsigned length = key.size();
  Unsigned sum = 0;
  // The sum of the code point values, e.g. 1000 for a key whose code points total 1000.
  for (char32_t c : key) sum += c;
  // Index 4 is the weight text's second-to-last digit, 1 for a one-digit weight; index 6
  // multiplies the length's units and tens digits. With length 12, code point sum 1000 and weight
  // "25": 2, 5, 0, 7, 2, 5, 2, 0, (1000 ^ 12) % 10 = 996 % 10 = 6, 0.
  const Unsigned raw[vyr::salts::kCount] = {
      length % 10,
      *weight % 10,
      sum % 10,
      (length + *weight) % 10,
      weight_text.size() < 2 ? 1 : static_cast<Unsigned>(weight_text[weight_text.size() - 2] - '0'),
      (sum + *weight) % 10,
      (length % 10) * ((length / 10) % 10) % 10,
      (length * *weight) % 10,
      (sum ^ length) % 10,
      (*weight * sum) % 10};
  for (std::size_t i = 0; i < vyr::salts::kCount; ++i) {
    // A zero salt is replaced by that index's fallback, so indexes 2, 7 and 9 above take
    // kFallbacks.
    const auto expected =
        raw[i] != 0 ? static_cast<std::int64_t>(raw[i]) : vyr::salts::kFallbacks[i];
    check(salts[i] == expected, "a salt differs from exact arithmetic");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The inputs are taken in a fixed order, and the key takes every remaining byte, so it must come
  // last.
  FuzzedDataProvider input(data, size);
  // A weight text: mostly digits (the text of an int), sometimes anything.
  std::string weight_text;
  if (input.ConsumeBool()) {
    // Up to 32 digits, so some weights pass the reference's 30-digit limit, and the text may be
    // empty or all zeros.
    const std::size_t digits = input.ConsumeIntegralInRange<std::size_t>(0, 32);
    for (std::size_t i = 0; i < digits; ++i) {
      weight_text += static_cast<char>('0' + input.ConsumeIntegralInRange<int>(0, 9));
    }
  } else {
    weight_text = input.ConsumeRandomLengthString(40);
    for (char& c : weight_text) c &= 0x7F;  // weight texts are ASCII
  }
  const std::int64_t digit = vyr::fuzz::take_extreme(input);
  const std::string position_text = input.ConsumeBool()
                                        ? std::to_string(vyr::fuzz::take_extreme(input))
                                        : input.ConsumeRandomLengthString(24);
  // Comparisons below go through code points and back to UTF-8, so a position counts code points,
  // not bytes.
  const CodePoints key = vyr::fuzz::code_points_of(input.ConsumeRemainingBytesAsString());
  const std::string key_text = to_utf8(key);

  // root_key.split("_", 1)
  const auto parts = vyr::root_key::split(key_text);
  const std::size_t underscore = key.find(U'_');
  if (underscore == CodePoints::npos) {
    check(parts.personal_key == key_text && !parts.weight_text, "split without a separator");
  } else {
    check(parts.personal_key == to_utf8(key.substr(0, underscore)), "split: personal key");
    check(parts.weight_text && *parts.weight_text == to_utf8(key.substr(underscore + 1)),
          "split: weight text");
  }

  // The vault's root key: root_key.strip().split("_")[0:2], only for keys that hold "_".
  check(vyr::vault::has_weight_parameter(key_text) == (underscore != CodePoints::npos),
        "has_weight_parameter");
  if (underscore != CodePoints::npos) {
    // Only the first two pieces are compared, as [0:2] keeps.
    const auto pieces = vyr::fuzz::py_split(vyr::fuzz::py_strip(key), U'_');
    const auto vault_parts = vyr::vault::split_root_key(key_text);
    check(vault_parts.personal_key == to_utf8(pieces[0]) &&
              vault_parts.weight_param == to_utf8(pieces[1]),
          "split_root_key");
  }

  // aes_key_2[:30][::-1]
  CodePoints head = key.substr(0, 30);
  // The first 30 code points reversed; a shorter key is reversed whole, "abc" giving "cba".
  std::reverse(head.begin(), head.end());
  check(vyr::vault::cipher_key_text(key_text) == to_utf8(head), "cipher_key_text");

  // The record joins and splits at "|" only when no field holds one.
  const vyr::vault::Record record = vyr::vault::join_record(key_text, weight_text, position_text);
  const auto fields = vyr::vault::split_record(record.view());
  // A record splits back into its three fields only when no field holds "|".
  const bool clean = key.find(U'|') == CodePoints::npos &&
                     weight_text.find('|') == std::string::npos &&
                     position_text.find('|') == std::string::npos;
  check(fields.has_value() == clean, "split_record of a joined record");
  if (fields) {
    check((*fields)[0] == key_text && (*fields)[1] == weight_text && (*fields)[2] == position_text,
          "join_record -> split_record");
  }

  // "123456789" rotated to start at the digit; the default for anything else.
  const std::string expansion = vyr::vault::expansion_of(digit);
  // Digit 3 gives "345678912".
  if (digit >= 1 && digit <= 9) {
    const std::string base = "123456789";
    check(expansion == base.substr(static_cast<std::size_t>(digit - 1)) +
                           base.substr(0, static_cast<std::size_t>(digit - 1)),
          "expansion_of");
  } else {
    check(expansion == vyr::vault::kDefaultExpansion, "expansion_of default");
  }
  const auto ascii_digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  const bool all_digits = !key.empty() && std::all_of(key.begin(), key.end(), ascii_digit);
  // An all-digit key picks the rotation of its first digit ("507" gives "567891234"); a leading 0
  // gives expansion_of(0), which is the default.
  check(vyr::vault::expand_weight(key_text, ascii_digit, vyr::weight::read_ascii_digit) ==
            (all_digits ? vyr::vault::expansion_of(key[0] - '0')
                        : std::string(vyr::vault::kDefaultExpansion)),
        "expand_weight");

  // The weight text helpers.
  const std::optional<Unsigned> weight = positive_value(weight_text);
  const bool digits_only = std::all_of(weight_text.begin(), weight_text.end(),
                                       [](char c) { return c >= '0' && c <= '9'; });
  // Not empty, only digits and not all zeros: "000" is not positive, "0010" is.
  const bool positive = !weight_text.empty() && digits_only &&
                        weight_text.find_first_not_of('0') != std::string::npos;
  check(vyr::weight::is_positive(weight_text) == positive, "is_positive");
  // Only where positive_value's 30-digit limit does not apply.
  if (weight_text.size() <= 30) check(positive == weight.has_value(), "is_positive vs value");
  // Leading zeros count toward the 16 to 20 characters.
  check(vyr::weight::is_plausible(weight_text) ==
            (positive && weight_text.size() >= 16 && weight_text.size() <= 20),
        "is_plausible");
  // The last three characters are the random part and the rest the timestamp, "12345" giving "12"
  // and "345"; at least four characters are needed.
  const auto split = vyr::weight::split(weight_text);
  check(split.has_value() == (weight_text.size() >= 4), "weight split presence");
  if (split) {
    check(split->timestamp_text == weight_text.substr(0, weight_text.size() - 3) &&
              split->random_text == weight_text.substr(weight_text.size() - 3) &&
              split->total_length == weight_text.size() &&
              vyr::weight::compose(split->timestamp_text, split->random_text) == weight_text,
          "weight split");
  }

  // The 1-based position of a digit, from either end; out of range below 1, past the text, or
  // when the position is not the text of a positive integer.
  std::optional<std::size_t> position;
  if (vyr::weight::is_positive(position_text)) {
    // Leading zeros are dropped; 19 digits fit an unsigned long long, so stoull cannot overflow.
    // Position "007" in a 10-digit weight gives index 6 from the start, 10 - 7 = 3 from the end.
    const std::string digits = position_text.substr(position_text.find_first_not_of('0'));
    if (digits.size() <= 19 && std::stoull(digits) <= weight_text.size()) {
      position = static_cast<std::size_t>(std::stoull(digits));
    }
  }
  for (const auto from : {vyr::weight::CountFrom::start, vyr::weight::CountFrom::end}) {
    const auto index = vyr::weight::digit_index(weight_text, position_text, from);
    check(index.has_value() == position.has_value(), "digit_index range");
    if (index) {
      check(*index == (from == vyr::weight::CountFrom::start ? *position - 1
                                                             : weight_text.size() - *position),
            "digit_index");
    }
  }

  check_salts(key, weight_text);
  return 0;
}
