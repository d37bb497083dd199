/*
 * Joins text parts into one buffer and skips absent parts. joined returns the text, unless some
 * counted part was not text: then it reports that part and throws.
 */
#include "vyr/joined_parts.h"

#include "vyr/errors.h"

namespace vyr {

void JoinedParts::add(const Part& part) {
  switch (part.kind) {
    case Part::Kind::absent:
      return;
    case Part::Kind::text:
      text_.append(part.text);
      break;
    case Part::Kind::other:
      // count_ counts only parts that are not absent, so item is that index. Only the earliest
      // non-text part is kept.
      if (!first_other_) first_other_ = Other{count_, part.handle};
      break;
  }
  ++count_;
}

std::string_view JoinedParts::joined(const JoinFailure& join_failure) const {
  if (first_other_) {
    if (join_failure) join_failure(first_other_->item, first_other_->handle);
    throw Error(ErrorKind::type,
                "part " + std::to_string(first_other_->item) + " of the hashed text is not text");
  }
  return text_.view();
}

}  // namespace vyr
