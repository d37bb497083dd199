// The dynamic salts: ten single digits derived from a personal key and a weight parameter.
//
// The rule is exact for weight parameters of any size (it reads their decimal text, never a
// machine word) and for personal keys of any code points (lengths and sums count code points).
// Since every operand is non-negative, each sum and product is reduced modulo 10 operand by
// operand, which gives the digits that exact arithmetic gives.
//
// Thread safety: `extract` is pure apart from the digit reader it is handed, and may run on any
// thread on which that reader may run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vyr/weight.h"

namespace vyr::salts {

inline constexpr std::size_t kCount = 10;

// The keys of a salts dict, in their order; salt k is at index k - 1.
inline constexpr std::array<std::string_view, kCount> kNames = {
    "salt1", "salt2", "salt3", "salt4", "salt5", "salt6", "salt7", "salt8", "salt9", "salt10"};

// The value a salt takes when its raw value is 0.
inline constexpr std::array<std::int64_t, kCount> kFallbacks = {1, 1, 1, 1, 1, 2, 4, 1, 5, 3};

// The range of a well-formed salt, both included.
inline constexpr std::int64_t kMinSalt = 1;
inline constexpr std::int64_t kMaxSalt = 9;

inline constexpr std::size_t kMinPersonalKeyLength = 8;

// The salt numbers that a single-salt reader serves (get_salt), both included: 1 to 5 only,
// although a salts dict holds ten.
inline constexpr std::int64_t kFirstServedSalt = 1;
inline constexpr std::int64_t kLastServedSalt = 5;

// Messages of the module's GrainPickError.
inline constexpr std::string_view kShortPersonalKeyMessage = "个人密钥必须至少8位字符";
inline constexpr std::string_view kNonPositiveWeightMessage = "权重参数必须是正整数";
inline constexpr std::string_view kSaltNumberRangeMessage = "动态盐编号必须在1-5之间";

// "动态盐" + number text + "不存在", the message of a served number absent from a dict.
std::string missing_salt_message(std::string_view number_text);

using Salts = std::array<std::int64_t, kCount>;

// The salts that the environment cipher and the login rules read, in this order, as machine
// integers; an absent salt is 1. Values beyond +-2^62 may be saturated by the caller: every use
// clips them to a text's length, so the result is the same.
struct RuleSalts {
  std::int64_t salt1 = 1;
  std::int64_t salt2 = 1;
  std::int64_t salt4 = 1;
  std::int64_t salt5 = 1;
};

// The ten salts, salt1 first. `personal_key` is UTF-8 text; `weight_text` the decimal text of the
// weight parameter. Checks in this order and throws vyr::Error (kind value) with:
//   kShortPersonalKeyMessage   when the key has fewer than 8 code points (the empty text too);
//   kNonPositiveWeightMessage  when `weight_text` is not the text of an integer above zero.
// Raw values r, of which a 0 becomes the salt's fallback (kFallbacks):
//   salt1  key_length % 10                salt6  (code_point_sum + weight) % 10
//   salt2  weight % 10                    salt7  (key_length % 10) * ((key_length // 10) % 10) % 10
//   salt3  code_point_sum % 10            salt8  (key_length * weight) % 10
//   salt4  (key_length + weight) % 10     salt9  (code_point_sum XOR key_length) % 10
//   salt5  read_digit(tens character of weight_text), or 1 for a one-digit weight
//   salt10 (weight * code_point_sum) % 10
// salt5 is whatever the reader gives when that is not 0 (a reader keeping the contract gives a
// digit). The reader is called once, after the checks, or not at all for a one-digit weight;
// whatever it throws passes.
Salts extract(std::string_view personal_key, std::string_view weight_text,
              const weight::DigitReader& read_digit);

}  // namespace vyr::salts
