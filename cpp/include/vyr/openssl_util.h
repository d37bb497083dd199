// Shared plumbing for OpenSSL handles: owning pointers and the error queue as text.
#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace vyr::openssl {

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const noexcept { EVP_CIPHER_free(cipher); }
};

using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherDeleter>;

// Drains the calling thread's OpenSSL error queue into one line: `what`, then ": " and the
// library's reasons joined by "; " when the queue held any.
std::string drain_errors(const char* what);

// Throws vyr::Error (kind runtime) carrying drain_errors(what).
[[noreturn]] void fail(const char* what);

}  // namespace vyr::openssl
