#include "vyr/secret.h"

#include <openssl/crypto.h>

namespace vyr {

void cleanse(void* data, std::size_t size) noexcept {
  if (size != 0) OPENSSL_cleanse(data, size);
}

template bool equal_in_constant_time(const std::uint8_t*, const std::uint8_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint8_t*, const std::uint16_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint8_t*, const std::uint32_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint16_t*, const std::uint8_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint16_t*, const std::uint16_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint16_t*, const std::uint32_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint32_t*, const std::uint8_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint32_t*, const std::uint16_t*,
                                     std::size_t) noexcept;
template bool equal_in_constant_time(const std::uint32_t*, const std::uint32_t*,
                                     std::size_t) noexcept;

}  // namespace vyr
