#include "vyr/secret.h"

#include <openssl/crypto.h>

namespace vyr {

void cleanse(void* data, std::size_t size) noexcept {
#if defined(__GNUC__) || defined(__clang__)
  // The C library's memset, several times quicker than OPENSSL_cleanse's byte and word loop on the
  // short buffers here; the empty asm that takes the pointer and clobbers memory tells the
  // compiler the zeros are read, so no optimisation (inlining across units included) drops them.
  std::memset(data, 0, size);
  __asm__ __volatile__("" : : "r"(data) : "memory");
#else
  OPENSSL_cleanse(data, size);
#endif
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
