#include "vyr/aes_cbc.h"

#include <openssl/err.h>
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
  // A context that forget_key had to reset has no cipher any more: it is bound again.
  if (!ctx || EVP_CIPHER_CTX_get0_cipher(ctx.get()) == nullptr) {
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

// Keying a context with zeros overwrites the schedule of the last key in place and leaves the
// context bound to its cipher, at the cost of one key expansion (a reset would free the provider's
// context and make the next operation allocate it again, which costs twice as much; see
// ARCHITECTURE.md). The zeros go in as an encryption key whatever the context's direction: that
// schedule is the cheaper one to build, and every operation sets key and direction anew. Should it
// fail, the context is reset: OpenSSL wipes and frees its state, and keyed_context binds it again.
void forget_key(void* context) noexcept {
  static constexpr std::uint8_t kZeros[32] = {};
  auto* ctx = static_cast<EVP_CIPHER_CTX*>(context);
  if (EVP_CipherInit_ex2(ctx, nullptr, kZeros, nullptr, 1, nullptr) != 1) {
    ERR_clear_error();
    EVP_CIPHER_CTX_reset(ctx);
  }
}

// EVP takes int lengths; longer inputs go through in chunks of whole blocks.
constexpr std::size_t kChunk = (INT_MAX / kBlockSize) * kBlockSize;

}  // namespace

void prepare() { ciphers(); }

std::string key_size_message(std::size_t key_bytes) {
  return "Invalid key size (" + std::to_string(key_bytes * 8) + ") for AES.";
}

CbcEncryptor::CbcEncryptor(Key key, const Iv& iv) : ctx_(keyed_context(key, iv, 1)) {}

CbcEncryptor::~CbcEncryptor() { forget_key(ctx_); }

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

CbcDecryptor::~CbcDecryptor() { forget_key(ctx_); }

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

Padding check_padding(const std::uint8_t* last_block) noexcept {
  // The last byte n must be 1..16 and the last n bytes all n. Every byte is read and folded into
  // `bad` with arithmetic alone: for values below 2^31, left < right is the borrow of the
  // subtraction, bit 31.
  constexpr unsigned kSize = kBlockSize;
  const unsigned padding = last_block[kSize - 1];
  const auto less = [](unsigned left, unsigned right) { return (left - right) >> 31; };
  unsigned bad = less(padding, 1) | less(kSize, padding);
  for (unsigned i = 0; i < kSize; ++i) {
    const unsigned in_padding = 1 ^ less(padding, kSize - i);
    const unsigned differs = 1 ^ less(last_block[i] ^ padding, 1);
    bad |= in_padding & differs;
  }
  return Padding{padding, bad};
}

std::size_t CbcDecryptor::finish(const std::uint8_t* end, std::optional<Failure>& failure) {
  if (consumed_ % kBlockSize != 0) {
    failure = Failure{ErrorKind::value, std::string(kNotWholeBlocksMessage)};
    return 0;
  }
  // The empty ciphertext has no padding block.
  const Padding padding = consumed_ == 0 ? Padding{0, 1} : check_padding(end - kBlockSize);
  if (padding.bad != 0) {
    failure = Failure{ErrorKind::value, std::string(kBadPaddingMessage)};
    return 0;
  }
  return padding.size;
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
