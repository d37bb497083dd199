// The root key text: a personal key and a weight parameter joined by "_".
//
// Texts are UTF-8 (lone surrogates in their three-byte form, as everywhere in the core). The
// separator is ASCII, so splitting at its byte never cuts a code point. All functions are pure
// and may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vyr::root_key {

// The weight parameter used when a root key has none, or an unreadable one.
inline constexpr std::int64_t kDefaultWeightParam = 1000;

inline constexpr char kSeparator = '_';

// The two debug texts of the fallback. They are fixed: the figure 1000 is part of the text and
// does not follow the module's DEFAULT_WEIGHT_PARAM.
inline constexpr std::string_view kMissingWeightMessage =
    "root_key format missing weight parameter, using default value 1000";
inline constexpr std::string_view kNonNumericWeightMessage =
    "root_key format contains non-numeric weight parameter, using default value 1000";

// A root key cut at its first separator. Both views point into the root key given.
struct Parts {
  std::string_view personal_key;  // everything before the first "_" (may be empty)
  // Everything after it, further underscores included; absent when there is no "_" at all, in
  // which case the personal key is the whole text.
  std::optional<std::string_view> weight_text;
};

// Splits at the first "_" only. The empty text gives an empty personal key and no weight text.
Parts split(std::string_view root_key);

}  // namespace vyr::root_key
