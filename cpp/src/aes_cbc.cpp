#include "vyr/aes_cbc.h"

#include <openssl/evp.h>

#include <climits>
#include <new>

#include "vyr/errors.h"
#include "vyr/openssl_util.h"

namespace vyr::aes {
namespace {

// Fetched once per process (at prepare() or the first operation); fetched ciphers are immutable
// and shared between threads.
const openssl::CipherPtr* ciphers() {
  static const openssl::CipherPtr table[] = {
      openssl::CipherPtr{EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr)},
      openssl::CipherPtr{EVP_CIPHER_fetch(nullptr, "AES-192-CBC", nullptr)},
      openssl::CipherPtr{EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)},
  };
  return table;
}

const EVP_CIPHER* fetched(int variant) {
  const openssl::CipherPtr& cipher = ciphers()[variant];
  if (!cipher) openssl::fail("AES-CBC is not available");
  return cipher.get();
}

int variant_for(std::size_t key_bytes) {
  switch (key_bytes) {
    case 16:
      return 0;
    case 24:
      return 1;
    case 32:
      return 2;
    default:
      throw Error(ErrorKind::value, key_size_message(key_bytes));
  }
}

// Each thread keeps one context per variant, bound to its cipher once. Every operation then
// re-initialises it with the new key, IV and direction only (no cipher given), which resets its
// state (buffered bytes, padding progress) but keeps the provider's context: a small encryption
// then costs little more than the key schedule and the blocks themselves.
// Decryption contexts are separate and have OpenSSL's padding off: the padding is checked here,
// since a failure reported through OpenSSL's error queue costs more than a short decryption.
EVP_CIPHER_CTX* keyed_context(Key key, const Iv& iv, int encrypt) {
  const int variant = variant_for(key.size());
  thread_local openssl::CipherCtxPtr contexts[2][3];
  openssl::CipherCtxPtr& ctx = contexts[encrypt][variant];
  if (!ctx) {
    openssl::CipherCtxPtr fresh{EVP_CIPHER_CTX_new()};
    if (!fresh) throw std::bad_alloc();
    if (EVP_CipherInit_ex2(fresh.get(), fetched(variant), nullptr, nullptr, encrypt, nullptr) !=
            1 ||
        (!encrypt && EVP_CIPHER_CTX_set_padding(fresh.get(), 0) != 1)) {
      openssl::fail("AES-CBC initialisation failed");
    }
    ctx = std::move(fresh);
  }
  if (EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.data(), encrypt, nullptr) != 1) {
    // A context in an unknown state is not used again.
    ctx.reset();
    openssl::fail("AES-CBC initialisation failed");
  }
  return ctx.get();
}

// EVP takes int lengths; longer inputs go through in chunks of whole blocks.
constexpr std::size_t kChunk = (INT_MAX / kBlockSize) * kBlockSize;

}  // namespace

void prepare() { ciphers(); }

std::string key_size_message(std::size_t key_bytes) {
  return "Invalid key size (" + std::to_string(key_bytes * 8) + ") for AES.";
}

CbcEncryptor::CbcEncryptor(Key key, const Iv& iv) : ctx_(keyed_context(key, iv, 1)) {}

std::size_t CbcEncryptor::update(std::string_view input, std::uint8_t* out) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::uint8_t* const begin = out;
  std::size_t remaining = input.size();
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
  return static_cast<std::size_t>(out - begin);
}

std::size_t CbcEncryptor::finish(std::uint8_t* out) {
  int written = 0;
  if (EVP_CipherFinal_ex(static_cast<EVP_CIPHER_CTX*>(ctx_), out, &written) != 1) {
    openssl::fail("AES-CBC encryption failed");
  }
  return static_cast<std::size_t>(written);
}

void cbc_encrypt(Key key, const Iv& iv, std::string_view plaintext, std::uint8_t* out) {
  CbcEncryptor encryptor(key, iv);
  const std::size_t written = encryptor.update(plaintext, out);
  encryptor.finish(out + written);
}

std::string cbc_encrypt(Key key, const Iv& iv, std::string_view plaintext) {
  std::string out(ciphertext_size(plaintext.size()), '\0');
  cbc_encrypt(key, iv, plaintext, reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

CbcDecryptor::CbcDecryptor(Key key, const Iv& iv) : ctx_(keyed_context(key, iv, 0)) {}

std::size_t CbcDecryptor::update(std::string_view input, std::uint8_t* out) {
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(ctx_);
  const auto* in = reinterpret_cast<const std::uint8_t*>(input.data());
  std::uint8_t* const begin = out;
  std::size_t remaining = input.size();
  consumed_ += remaining;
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
  return static_cast<std::size_t>(out - begin);
}

std::size_t CbcDecryptor::finish(const std::uint8_t* end, std::optional<Failure>& failure) {
  if (consumed_ % kBlockSize != 0) {
    failure = Failure{ErrorKind::value, std::string(kNotWholeBlocksMessage)};
    return 0;
  }
  // The empty ciphertext has no padding block; otherwise the last byte n must be 1..16 and the
  // last n bytes all n. Checked without branching on the bytes, as a padding check should be.
  unsigned bad = consumed_ == 0 ? 1u : 0u;
  unsigned padding = 0;
  if (bad == 0) {
    const std::uint8_t* last = end - kBlockSize;
    padding = last[kBlockSize - 1];
    bad |= static_cast<unsigned>(padding == 0) | static_cast<unsigned>(padding > kBlockSize);
    for (unsigned i = 0; i < kBlockSize; ++i) {
      const unsigned in_padding = static_cast<unsigned>(kBlockSize - i <= padding);
      bad |= in_padding & static_cast<unsigned>(last[i] != padding);
    }
  }
  if (bad != 0) {
    failure = Failure{ErrorKind::value, std::string(kBadPaddingMessage)};
    return 0;
  }
  return padding;
}

std::size_t cbc_decrypt(Key key, const Iv& iv, std::string_view ciphertext, std::uint8_t* out) {
  CbcDecryptor decryptor(key, iv);
  if (ciphertext.size() % kBlockSize != 0) {
    throw Error(ErrorKind::value, std::string(kNotWholeBlocksMessage));
  }
  const std::size_t written = decryptor.update(ciphertext, out);
  std::optional<Failure> failure;
  const std::size_t padding = decryptor.finish(out + written, failure);
  if (failure) failure->raise();
  return written - padding;
}

std::string cbc_decrypt(Key key, const Iv& iv, std::string_view ciphertext) {
  std::string out(ciphertext.size(), '\0');
  out.resize(cbc_decrypt(key, iv, ciphertext, reinterpret_cast<std::uint8_t*>(out.data())));
  return out;
}

}  // namespace vyr::aes
