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
#include <utility>

#include "vyr/errors.h"
#include "vyr/secret.h"

namespace vyr {

// A digest's text as a rule receives it: the digest of a secret, so it is held in a SecretBuffer,
// wiped when it goes. The native digest's 64 characters fit inside it, so a derivation's digest
// costs no allocation; a longer text (a replaced digest's) goes to the heap. A std::string handed
// in is wiped once copied. Reads as a std::string_view.
class DigestText {
 public:
  static constexpr std::size_t kInline = 64;

  DigestText() = default;
  DigestText(std::string_view text) { text_.append(text); }  // NOLINT: a replaced digest's text
  DigestText(std::string text) : DigestText(std::string_view(text)) {  // NOLINT
    cleanse(text.data(), text.size());
  }
  DigestText(const char* text) : DigestText(std::string_view(text)) {}  // NOLINT
  // Room for kInline characters, for a writer that fills exactly that many.
  char* inline_buffer() {
    text_.resize(kInline);
    return text_.chars();
  }

  std::string_view view() const noexcept { return text_.view(); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  bool empty() const noexcept { return text_.empty(); }
  std::size_t size() const noexcept { return text_.size(); }
  friend bool operator==(const DigestText& left, std::string_view right) noexcept {
    return left.view() == right;
  }

 private:
  SecretBuffer<kInline> text_;
};

// The digest of a UTF-8 text, as UTF-8 text (64 lower-case hex characters for the native one).
using Digest = std::function<DigestText(std::string_view utf8)>;

// The integer value of a digit text (safe_int).
using DigitReader = std::function<std::int64_t(std::string_view character)>;

// Code points of a digest that a rule can cut: the length of the native one.
inline constexpr std::size_t kDigestLength = 64;

// A digest shorter than kDigestLength (kind value, the text "哈希计算失败"). Each binding raises it
// as its rule defines: as the module's own error, or mapped to ValueError.
class ShortDigestError : public Error {
 public:
  ShortDigestError() : Error(ErrorKind::value, "哈希计算失败") {}
};

// Throws ShortDigestError when `digest_utf8` has fewer than kDigestLength code points.
void require_digest_length(std::string_view digest_utf8);

}  // namespace vyr
