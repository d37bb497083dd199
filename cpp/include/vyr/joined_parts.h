// The text a rule hashes, built as `"".join(parts)` builds it from parts made one at a time.
//
// A rule's parts are texts repeated by counts. Where a caller's language makes a part itself (a
// field that is not text, multiplied by its own `*`; a salt that is no plain integer), the part
// may be a value that is not text at all; the core knows such a value only by the caller's
// `handle` for it. As the join fails only once every part is made, a part that is not text fails
// at `joined`, at the first such part, and a caller hands that failure to its own language's join.
//
// Thread safety: a JoinedParts is used by one thread; the free functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/text.h"

namespace vyr {

// One part as made: absent (nothing is added), text, or a value that is not text.
struct Part {
  enum class Kind { absent, text, other };
  Kind kind = Kind::absent;
  std::string text;        // UTF-8, when kind == text
  std::size_t handle = 0;  // the caller's reference to the value, when kind == other

  static Part absent() { return {}; }
  static Part of(std::string_view utf8) { return {Kind::text, std::string(utf8), 0}; }
  static Part other(std::size_t handle) { return {Kind::other, {}, handle}; }
};

// The join failing at part `item` (0-based), the caller's value `handle`. It raises its own
// language's failure for that join and does not return.
using JoinFailure = std::function<void(std::size_t item, std::size_t handle)>;

// Whether `text * count` can be built here: its size in bytes fits a 64-bit integer. A longer
// repetition is refused or reported by the caller's language itself, in its own terms.
inline bool repeatable(std::string_view utf8, std::int64_t count) {
  // Counts and texts of every day multiply within 63 bits without a division.
  if (count < (std::int64_t{1} << 31) && utf8.size() < (std::size_t{1} << 32)) return true;
  return utf8.size() <= static_cast<std::size_t>(INT64_MAX / count);
}

class JoinedParts {
 public:
  JoinedParts() = default;
  JoinedParts(const JoinedParts&) = delete;
  JoinedParts& operator=(const JoinedParts&) = delete;

  // One part: text * count (empty for count <= 0), with the failures of text::repeat.
  void add(std::string_view utf8, std::int64_t count = 1) {
    text_.append(utf8, count);
    ++count_;
  }
  // One part as made; an absent one adds no part.
  void add(const Part& part);

  // The joined text. At a part that is not text: `join_failure` when given, else vyr::Error of
  // kind type (with the core's own text).
  std::string_view joined(const JoinFailure& join_failure = {}) const;

 private:
  struct Other {
    std::size_t item;
    std::size_t handle;
  };
  text::RepeatedText text_;
  std::size_t count_ = 0;
  std::optional<Other> first_other_;
};

}  // namespace vyr
