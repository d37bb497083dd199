// Format rules of the storage record that need no interpreter.
#pragma once

#include <string_view>

namespace vyr::record {

// Whether `text` is accepted by the record's hex pattern "^[0-9a-fA-F]{64}$" under a plain
// match: 64 hexadecimal digits of either case, optionally followed by one line feed (the
// pattern's "$" also matches just before a final line feed). Any byte outside ASCII fails.
bool matches_hex_pattern(std::string_view text) noexcept;

}  // namespace vyr::record
