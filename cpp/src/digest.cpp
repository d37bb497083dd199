#include "vyr/digest.h"

#include <openssl/evp.h>

#include <cstring>

#include "vyr/openssl_util.h"

namespace vyr {
namespace {

// Fetched once per process; EVP_MD objects are immutable and safe to share between threads.
const EVP_MD* sha256_md() {
  static const openssl::MdPtr md{EVP_MD_fetch(nullptr, "SHA256", nullptr)};
  if (!md) openssl::fail("SHA256 is not available");
  return md.get();
}

// One context per thread, reset by each digest, so a digest costs no allocation.
EVP_MD_CTX* thread_context() {
  thread_local const openssl::MdCtxPtr ctx{EVP_MD_CTX_new()};
  if (!ctx) throw std::bad_alloc();
  return ctx.get();
}

}  // namespace

Sha256Value sha256(std::string_view bytes) {
  EVP_MD_CTX* ctx = thread_context();
  Sha256Value value{};
  unsigned int size = 0;
  if (EVP_DigestInit_ex2(ctx, sha256_md(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, value.data(), &size) != 1 || size != kSha256Size) {
    openssl::fail("SHA-256 digest failed");
  }
  return value;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  // Two characters a byte from one table: digests are hexed on every derivation.
  static constexpr auto kPairs = [] {
    constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, 512> pairs{};
    for (std::size_t byte = 0; byte < 256; ++byte) {
      pairs[2 * byte] = kDigits[byte >> 4];
      pairs[2 * byte + 1] = kDigits[byte & 0x0f];
    }
    return pairs;
  }();
  std::string text(size * 2, '\0');
  char* out = text.data();
  for (std::size_t i = 0; i < size; ++i) {
    std::memcpy(out + 2 * i, &kPairs[2 * static_cast<std::size_t>(bytes[i])], 2);
  }
  return text;
}

std::string sha256_hex(std::string_view bytes) {
  const Sha256Value value = sha256(bytes);
  return to_hex(value.data(), value.size());
}

std::string digest_text(std::string_view utf8) {
  if (utf8.empty()) return {};
  return sha256_hex(utf8);
}

}  // namespace vyr
