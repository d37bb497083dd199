#include "vyr/collaborators.h"

#include "vyr/text.h"

namespace vyr {

void require_digest_length(std::string_view digest_utf8) {
  // A text has no more code points than bytes and at least a quarter as many; only between
  // those bounds are they counted.
  if (digest_utf8.size() < kDigestLength) throw ShortDigestError();
  if (digest_utf8.size() >= 4 * kDigestLength) return;
  if (text::length(digest_utf8) < kDigestLength) throw ShortDigestError();
}

}  // namespace vyr
