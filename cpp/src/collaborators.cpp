#include "vyr/collaborators.h"

#include "vyr/text.h"

namespace vyr {

void require_digest_length(std::string_view digest_utf8) {
  if (text::length(digest_utf8) < kDigestLength) throw ShortDigestError();
}

}  // namespace vyr
