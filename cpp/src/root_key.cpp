/*
 * Splits a root key at its first kSeparator. With no separator the rest is absent, while a
 * trailing separator gives an empty rest.
 */
#include "vyr/root_key.h"

namespace vyr::root_key {

Parts split(std::string_view root_key) {
  const std::size_t separator = root_key.find(kSeparator);
  if (separator == std::string_view::npos) return Parts{root_key, std::nullopt};
  return Parts{root_key.substr(0, separator), root_key.substr(separator + 1)};
}

}  // namespace vyr::root_key
