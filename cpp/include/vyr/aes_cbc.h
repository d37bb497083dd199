// AES in CBC mode with PKCS7 padding (FIPS 197, NIST SP 800-38A, RFC 5652), through OpenSSL's
// libcrypto. The key length selects the variant: 16, 24 or 32 bytes give AES-128, -192 or -256.
//
// Thread safety: every function may be called from any thread at once. Each cipher is fetched once
// per process; each thread keeps one cipher context of its own and resets it for every operation,
// so a small encryption costs little more than the cipher itself (one context per direction and
// key size).
//
// Secrets: a context holds its key only while an operation runs. When the encryptor or decryptor
// is destroyed (every function here ends with one) its context is keyed with zeros, which
// overwrites the key schedule in place; the padding is checked without a branch on its bytes.
//
// Errors: vyr::Error (kind value) with the texts below for a rejected key, a ciphertext that is
// not whole blocks and wrong padding; vyr::Error (kind runtime) with OpenSSL's text for a failure
// of the library; std::bad_alloc when memory runs out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vyr/errors.h"

namespace vyr::aes {

inline constexpr std::size_t kBlockSize = 16;

using Iv = std::array<std::uint8_t, kBlockSize>;
using Key = std::span<const std::uint8_t>;

inline constexpr std::string_view kNotWholeBlocksMessage =
    "The length of the provided data is not a multiple of the block length.";
inline constexpr std::string_view kBadPaddingMessage = "Invalid padding bytes.";

// Fetches the ciphers now rather than at the first operation. A program that forks while other
// threads may be making their first operation calls it before: the fetch holds locks (OpenSSL's,
// and the guard of the table it fills) that a child forked meanwhile would wait on for good. It
// fetches from OpenSSL's default library context as it is configured at that moment. Never fails:
// an unavailable cipher fails the operations that need it.
void prepare();

// "Invalid key size (<bits>) for AES." for a key that is not 16, 24 or 32 bytes long.
std::string key_size_message(std::size_t key_bytes);

// Size of the ciphertext of `plaintext_size` bytes: PKCS7 always adds 1 to 16 bytes.
constexpr std::size_t ciphertext_size(std::size_t plaintext_size) {
  return (plaintext_size / kBlockSize + 1) * kBlockSize;
}

// The PKCS7 padding of a last block: its size, the last byte (meaningful only when good), and
// `bad`, 0 when the block ends in 1 to 16 bytes all equal to their count, 1 otherwise. Computed
// without a branch or a memory index that depends on the block's bytes.
struct Padding {
  std::size_t size;
  unsigned bad;
};
Padding check_padding(const std::uint8_t* last_block) noexcept;

// Encryption in steps, for callers that process the ciphertext as it comes. It runs on the
// calling thread's context for its key size, so a thread keeps one encryptor of a key size alive
// at a time, and no other operation of that size runs on the thread before `finish`.
class CbcEncryptor {
 public:
  CbcEncryptor(Key key, const Iv& iv);
  ~CbcEncryptor();
  CbcEncryptor(const CbcEncryptor&) = delete;
  CbcEncryptor& operator=(const CbcEncryptor&) = delete;

  // Encrypts the next bytes; writes the whole blocks now complete to `out` (room for
  // input.size() + kBlockSize bytes) and returns their size. Inputs of whole blocks, from the
  // start, come out whole.
  std::size_t update(std::string_view input, std::uint8_t* out);
  // Pads and writes the last block (room for kBlockSize bytes); returns its size, 16.
  std::size_t finish(std::uint8_t* out);

 private:
  void* ctx_;  // EVP_CIPHER_CTX, owned by the thread
};

// Decryption in steps, the counterpart of CbcEncryptor with the same rules for the thread's
// decryption context of a key size. Expected failures (not whole blocks, wrong padding) come back
// as values from `finish`.
class CbcDecryptor {
 public:
  CbcDecryptor(Key key, const Iv& iv);
  ~CbcDecryptor();
  CbcDecryptor(const CbcDecryptor&) = delete;
  CbcDecryptor& operator=(const CbcDecryptor&) = delete;

  // Decrypts the next bytes (any number); writes the blocks now complete to `out` and returns
  // their size. Over the whole ciphertext the writes stay within its own size, so `out` may be one
  // buffer of that size advanced by each call's result.
  std::size_t update(std::string_view input, std::uint8_t* out);
  // After the last bytes, with `end` the end of everything written: checks the length and the
  // padding and returns the padding's size (the bytes to drop from the end), or the failure.
  std::size_t finish(const std::uint8_t* end, std::optional<Failure>& failure);

 private:
  void* ctx_;  // EVP_CIPHER_CTX, owned by the thread
  std::size_t consumed_ = 0;
};

// Writes the ciphertext_size(plaintext.size()) bytes of the padded encryption of `plaintext` to
// `out`.
void cbc_encrypt(Key key, const Iv& iv, std::string_view plaintext, std::uint8_t* out);
std::string cbc_encrypt(Key key, const Iv& iv, std::string_view plaintext);

// Decrypts `ciphertext` into `out` (room for ciphertext.size() bytes, not overlapping the
// ciphertext) and returns the size of the plaintext once its padding is removed.
// The empty ciphertext has no padding block and fails like wrong padding.
std::size_t cbc_decrypt(Key key, const Iv& iv, std::string_view ciphertext, std::uint8_t* out);
std::string cbc_decrypt(Key key, const Iv& iv, std::string_view ciphertext);

}  // namespace vyr::aes
