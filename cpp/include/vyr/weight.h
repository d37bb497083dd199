// The weight parameter as decimal text.
//
// A weight parameter is an integer of any size: the core never holds it in a machine word but
// works on its decimal text, as the interpreter's str() writes it (digits, a leading "-" for a
// negative value, no leading zeros). Its characters are ASCII, so bytes and characters coincide.
// A generated weight parameter is the text of a millisecond Unix time followed directly by that
// of a random integer from 100 to 999: 16 digits with today's clocks.
//
// All functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/collaborators.h"

namespace vyr::weight {

// The random part: randint(kRandomMin, kRandomMax), both bounds included, always three digits.
inline constexpr std::int64_t kRandomMin = 100;
inline constexpr std::int64_t kRandomMax = 999;
inline constexpr std::size_t kRandomDigits = 3;
inline constexpr std::int64_t kMillisecondsPerSecond = 1000;

// Lengths of the text of a plausible weight parameter, both included.
inline constexpr std::size_t kMinDigits = 16;
inline constexpr std::size_t kMaxDigits = 20;

// Messages of the module's WeightGenerationError. The prefix is a C string for guarded blocks.
inline constexpr char kGenerationFailedPrefix[] = "权重参数生成失败: ";
inline constexpr std::string_view kInvalidFormatMessage = "权重参数格式无效";

using vyr::DigitReader;

// The DigitReader for callers without a collaborator: the value of an ASCII digit; any other text
// throws vyr::Error (kind value).
std::int64_t read_ascii_digit(std::string_view character);

// Whether the decimal text of an integer denotes a value above zero: ASCII digits only (no sign),
// not all of them zero.
bool is_positive(std::string_view integer_text);

// The weight text of a generated parameter: timestamp text followed by random text, no separator.
std::string compose(std::string_view timestamp_text, std::string_view random_text);

// A weight text cut into its two parts; the views point into the text given.
struct TextParts {
  std::string_view timestamp_text;  // all but the last three characters
  std::string_view random_text;     // the last three characters
  std::size_t total_length;         // characters of the whole text
};

// The two parts, or nothing when the text has fewer than four characters (kInvalidFormatMessage).
std::optional<TextParts> split(std::string_view weight_text);

// Whether the text is that of a plausible weight parameter: a value above zero whose text has
// kMinDigits to kMaxDigits characters.
bool is_plausible(std::string_view weight_text);

enum class CountFrom { start, end };

// The 0-based index of the character at 1-based `position_text` (decimal text of any integer)
// counted from the start or from the end of `weight_text`; nothing when the position is below 1
// or beyond the text's length (a text that is not a decimal integer counts as out of range).
std::optional<std::size_t> digit_index(std::string_view weight_text, std::string_view position_text,
                                       CountFrom from);

// "位置" + position text + "超出权重参数长度范围", the message of an out-of-range position.
std::string position_message(std::string_view position_text);

}  // namespace vyr::weight
