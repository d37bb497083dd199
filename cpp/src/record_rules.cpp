/*
 * Accepts exactly 64 hex digits of either case and allows one trailing newline, which is dropped;
 * anything else fails, the empty text included.
 */
#include "vyr/record_rules.h"

#include <cstddef>

namespace vyr::record {
namespace {

constexpr std::size_t kHexDigestSize = 64;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool matches_hex_pattern(std::string_view text) noexcept {
  if (text.size() == kHexDigestSize + 1 && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != kHexDigestSize) return false;
  for (const char c : text) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

}  // namespace vyr::record
