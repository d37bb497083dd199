// The collaborators a rule is handed rather than calling them itself, because callers may
// replace them at run time: the layer's digest and the digit reader. C++ callers pass the native
// ones (vyr::digest_text, vyr::weight::read_ascii_digit); the bindings pass the names looked up
// in their module at call time. Whatever a collaborator throws passes through the rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vyr {

// The digest of a UTF-8 text, as UTF-8 text (64 lower-case hex characters for the native one).
using Digest = std::function<std::string(std::string_view utf8)>;

// The integer value of a digit text (safe_int).
using DigitReader = std::function<std::int64_t(std::string_view character)>;

}  // namespace vyr
