// What a strict rule requires of a caller's salts dict before it runs, as data: one table per
// rule, applied by whoever holds the dict (the binding reads each salt once and compares it as the
// interpreter does). The tests run in this order and stop at the first refusal:
//   1. when `empty` is set, the dict holds at least one key (of any name);
//   2. each salt of `required`, in that order, is a key: the first absent one is refused with
//      `missing`, followed by that salt's key when `names_key`;
//   3. when `out_of_range` is set, each value of `required`, in that order, satisfies
//      kMinSalt <= value <= kMaxSalt, the lower bound tested first; a value that cannot be
//      compared with an integer fails with the comparison's own error, not with a refusal.
// A refusal is the rule's own error (kind value) with the table's message, raised before the
// rule's guarded block, so it reaches the caller without the block's prefix.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "vyr/salts.h"

namespace vyr::salts {

// The messages the credential rules share.
inline constexpr std::string_view kMissingSaltMessage = "动态盐不完整，缺少";  // + the key
inline constexpr std::string_view kSaltRangeMessage = "动态盐值必须在1-9之间";

template <std::size_t N>
struct SaltChecks {
  std::array<int, N> required{};    // salt numbers, in the order they are read and tested
  std::string_view missing{};       // the refusal of an absent salt
  bool names_key = false;           // `missing` is followed by the absent salt's key
  std::string_view out_of_range{};  // when set, the refusal of a value outside 1..9
  std::string_view empty{};         // when set, the refusal of a dict without any key

  // The key of salt `number`.
  static constexpr std::string_view key(int number) {
    return kNames.at(static_cast<std::size_t>(number - 1));
  }
};

}  // namespace vyr::salts
