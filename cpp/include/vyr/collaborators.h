// The collaborators a rule is handed rather than calling them itself, because callers may
// replace them at run time: the layer's digest and the digit reader. C++ callers pass the native
// ones (vyr::digest_text, vyr::weight::read_ascii_digit); the bindings pass the names looked up
// in their module at call time. Whatever a collaborator throws passes through the rules.
//
// A replaced digest may hand back anything; a rule that cuts fixed positions out of it first
// requires the length of a real one, and every such rule reports a short one the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vyr/errors.h"

namespace vyr {

// The digest of a UTF-8 text, as UTF-8 text (64 lower-case hex characters for the native one).
using Digest = std::function<std::string(std::string_view utf8)>;

// The integer value of a digit text (safe_int).
using DigitReader = std::function<std::int64_t(std::string_view character)>;

// Code points of a digest that a rule can cut: the length of the native one.
inline constexpr std::size_t kDigestLength = 64;

// A digest shorter than kDigestLength (kind value, the text "哈希计算失败"). The bindings raise it
// as the module's own error or let it map to ValueError, each as its rule did before.
class ShortDigestError : public Error {
 public:
  ShortDigestError() : Error(ErrorKind::value, "哈希计算失败") {}
};

// Throws ShortDigestError when `digest_utf8` has fewer than kDigestLength code points.
void require_digest_length(std::string_view digest_utf8);

}  // namespace vyr
