#include "vyr/aes_cbc.h"

#include <openssl/evp.h>

#include <climits>
#include <new>

#include "vyr/errors.h"
#include "vyr/openssl_util.h"

namespace vyr::aes {
namespace {

// Fetched once per process; fetched ciphers are immutable and shared between threads.
const EVP_CIPHER* cipher_for(std::size_t key_bytes) {
  static const openssl::CipherPtr aes128{EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)};
  static const openssl::CipherPtr aes192{EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr)};
  static const openssl::CipherPtr aes256{EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)};
  const EVP_CIPHER* cipher = nullptr;
  switch (key_bytes) {
    case 16:
      cipher = aes128.get();
      break;
    case 24:
      cipher = aes192.get();
      break;
    case 32:
      cipher = aes256.get();
      break;
    default:
      throw Error(ErrorKind::value, key_size_message(key_bytes));
  }
  if (cipher == nullptr) openssl::fail("AES-CBC is not available");
  return cipher;
}

EVP_CIPHER_CTX* thread_context() {
  thread_local const openssl::CipherCtxPtr ctx{EVP_CIPHER_CTX_new()};
  if (!ctx) throw std::bad_alloc();
  return ctx.get();
}

// The thread's context, reset and keyed for one operation. OpenSSL pads and checks the padding.
EVP_CIPHER_CTX* keyed_context(Key key, const Iv& iv, int encrypt) {
  const EVP_CIPHER* cipher = cipher_for(key.size());
  EVP_CIPHER_CTX* ctx = thread_context();
  if (EVP_CIPHER_CTX_reset(ctx) != 1 ||
      EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt, nullptr) != 1) {
    openssl::fail("AES-CBC initialisation failed");
  }
  return ctx;
}

// EVP takes int lengths; longer inputs go through in chunks of whole blocks.
constexpr std::size_t kChunk = (INT_MAX / kBlockSize) * kBlockSize;

}  // namespace

std::string key_size_message(std::size_t key_bytes) {
  return "Invalid key size (" + std::to_string(key_bytes * 8) + ") for AES.";
}

void cbc_encrypt(Key key, const Iv& iv, std::string_view plaintext, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = keyed_context(key, iv, 1);
  const auto* in = reinterpret_cast<const std::uint8_t*>(plaintext.data());
  std::size_t remaining = plaintext.size();
  while (remaining > 0) {
    const std::size_t chunk = remaining < kChunk ? remaining : kChunk;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(chunk)) != 1) {
      openssl::fail("AES-CBC encryption failed");
    }
    out += written;
    in += chunk;
    remaining -= chunk;
  }
  int written = 0;
  if (EVP_CipherFinal_ex(ctx, out, &written) != 1) openssl::fail("AES-CBC encryption failed");
}

std::string cbc_encrypt(Key key, const Iv& iv, std::string_view plaintext) {
  std::string out(ciphertext_size(plaintext.size()), '\0');
  cbc_encrypt(key, iv, plaintext, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

std::size_t cbc_decrypt(Key key, const Iv& iv, std::string_view ciphertext, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = keyed_context(key, iv, 0);
  if (ciphertext.size() % kBlockSize != 0) {
    throw Error(ErrorKind::value, std::string(kNotWholeBlocksMessage));
  }
  const auto* in = reinterpret_cast<const std::uint8_t*>(ciphertext.data());
  std::uint8_t* const begin = out;
  std::size_t remaining = ciphertext.size();
  while (remaining > 0) {
    const std::size_t chunk = remaining < kChunk ? remaining : kChunk;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(chunk)) != 1) {
      openssl::fail("AES-CBC decryption failed");
    }
    out += written;
    in += chunk;
    remaining -= chunk;
  }
  int written = 0;
  if (EVP_CipherFinal_ex(ctx, out, &written) != 1) {
    // The only way a whole-block ciphertext fails here is its padding (usually a wrong key);
    // the queue holds OpenSSL's "bad decrypt", which must not leak into the next operation.
    openssl::drain_errors("");
    throw Error(ErrorKind::value, std::string(kBadPaddingMessage));
  }
  return static_cast<std::size_t>(out + written - begin);
}

std::string cbc_decrypt(Key key, const Iv& iv, std::string_view ciphertext) {
  std::string out(ciphertext.size(), '\0');
  out.resize(cbc_decrypt(key, iv, ciphertext, reinterpret_cast<std::uint8_t*>(out.data())));
  return out;
}

}  // namespace vyr::aes
