// SHA-256 through OpenSSL's libcrypto, with lower-case hexadecimal output.
//
// Thread safety: every function may be called from any thread at once; each digest runs on its own
// context on the stack. Failures of OpenSSL raise vyr::Error (kind runtime) with the library's
// error text; memory exhaustion raises std::bad_alloc.
//
// Secrets: what is hashed here is often secret (keys, combined texts), so a digest's context and
// the slices of text encoded for it are wiped before the function returns, and a digest value is
// a SecretBuffer.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vyr/collaborators.h"
#include "vyr/secret.h"

namespace vyr {

inline constexpr std::size_t kSha256Size = 32;
inline constexpr std::size_t kSha256HexSize = 64;

// Always kSha256Size bytes once a digest is written into it.
using Sha256Value = SecretBuffer<kSha256Size>;

// The 32-byte SHA-256 value of `bytes` (the digest of zero bytes for an empty view).
Sha256Value sha256(std::string_view bytes);

// Lower-case hexadecimal text of `bytes`, two characters a byte, most significant nibble first.
std::string to_hex(const std::uint8_t* bytes, std::size_t size);

// The same text written to `out`, which has room for 2 * size characters.
void write_hex(const std::uint8_t* bytes, std::size_t size, char* out) noexcept;

// SHA-256 of the UTF-8 of a str's code units ("surrogatepass"; see utf8_encoder.h), encoded a
// cache-sized slice at a time into a buffer on the stack and hashed as it goes: no copy of the
// whole text is made, whatever its size.
Sha256Value sha256_utf8(const std::uint8_t* units, std::size_t count);
Sha256Value sha256_utf8(const std::uint16_t* units, std::size_t count);
Sha256Value sha256_utf8(const std::uint32_t* units, std::size_t count);

// 64 lower-case hexadecimal characters of SHA-256(bytes). Unlike the layer's public digest, the
// empty input yields the digest of zero bytes here; the empty-text rule lives in `digest_text`.
std::string sha256_hex(std::string_view bytes);

// The layer's digest of UTF-8 text: "" for empty input, otherwise sha256_hex.
std::string digest_text(std::string_view utf8);

// The same, held inline (no allocation): the native digest a rule is handed.
DigestText digest_hex(std::string_view utf8);

}  // namespace vyr
