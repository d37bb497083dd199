#include "vyr/digest.h"

// The SHA256_* functions are deprecated in OpenSSL 3 in favour of EVP, but they run the very
// code the default provider runs, without its per-call dispatch and context allocation: about a
// quarter of the cost of a short digest, and most digests here are short.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <array>
#include <cstring>

#include "vyr/openssl_util.h"
#include "vyr/utf8_encoder.h"

namespace vyr {

namespace {

// A digest's context, wiped when it goes: its chaining value is the digest of what it read.
struct Sha256Context {
  SHA256_CTX ctx;
  Sha256Context() = default;
  Sha256Context(const Sha256Context&) = delete;
  Sha256Context& operator=(const Sha256Context&) = delete;
  ~Sha256Context() { cleanse(&ctx, sizeof ctx); }
};

}  // namespace

Sha256Value sha256(std::string_view bytes) {
  Sha256Context context;
  Sha256Value value(kSha256Size);
  if (SHA256_Init(&context.ctx) != 1 ||
      SHA256_Update(&context.ctx, bytes.data(), bytes.size()) != 1 ||
      SHA256_Final(value.data(), &context.ctx) != 1) {
    openssl::fail("SHA-256 digest failed");
  }
  return value;
}

namespace {

// Slices of 16 KiB stay in the first-level cache between the encoder writing them and the digest
// reading them.
constexpr std::size_t kUtf8SliceBytes = 16 * 1024;

template <class Unit>
Sha256Value sha256_utf8_slices(const Unit* units, std::size_t count) {
  constexpr std::size_t kSliceUnits = kUtf8SliceBytes / text::kMaxUtf8PerUnit<Unit>;
  // Written by the encoder before it is read; the text may be a secret, so it is wiped.
  SecretBuffer<kUtf8SliceBytes> slice;
  Sha256Context context;
  Sha256Value value(kSha256Size);
  bool ok = SHA256_Init(&context.ctx) == 1;
  for (std::size_t done = 0; ok && done < count;) {
    const std::size_t take = count - done < kSliceUnits ? count - done : kSliceUnits;
    slice.resize(take * text::kMaxUtf8PerUnit<Unit>);
    const char* const end = text::encode_utf8(units + done, take, slice.chars());
    ok = SHA256_Update(&context.ctx, slice.data(), static_cast<std::size_t>(end - slice.chars())) ==
         1;
    done += take;
  }
  if (!ok || SHA256_Final(value.data(), &context.ctx) != 1) {
    openssl::fail("SHA-256 digest failed");
  }
  return value;
}

}  // namespace

Sha256Value sha256_utf8(const std::uint8_t* units, std::size_t count) {
  return sha256_utf8_slices(units, count);
}

Sha256Value sha256_utf8(const std::uint16_t* units, std::size_t count) {
  return sha256_utf8_slices(units, count);
}

Sha256Value sha256_utf8(const std::uint32_t* units, std::size_t count) {
  return sha256_utf8_slices(units, count);
}

void write_hex(const std::uint8_t* bytes, std::size_t size, char* out) noexcept {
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
  for (std::size_t i = 0; i < size; ++i) {
    std::memcpy(out + 2 * i, &kPairs[2 * static_cast<std::size_t>(bytes[i])], 2);
  }
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
  std::string text(size * 2, '\0');
  write_hex(bytes, size, text.data());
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

DigestText digest_hex(std::string_view utf8) {
  DigestText text;
  if (utf8.empty()) return text;
  const Sha256Value value = sha256(utf8);
  write_hex(value.data(), value.size(), text.inline_buffer());
  return text;
}

}  // namespace vyr
