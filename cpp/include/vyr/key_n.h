// The AES key-N cipher: AES-256-CBC with PKCS7 padding under a key written as 64 hexadecimal
// characters and one fixed IV, the ciphertext kept as base64 text.
//
// The IV is a constant of the stored format: it is in no ciphertext, so every text ever stored was
// made with it, and changing it would make them all unreadable. Encryption is deterministic.
//
// Key texts are UTF-8. A key text is exactly 64 hexadecimal digits, either case, and nothing
// else: 32 key bytes, always AES-256. Its length in code points is checked first (the key length
// message), then its digits (decode_hex's failure). Every key the layer makes has that form; a
// text padded with white space is refused rather than decoded to a shorter AES key.
//
// Secrets: key bytes and keys made here are held in SecretBuffer (secret.h), and the digits of a
// well-formed key text are decoded in constant time.
//
// Errors: vyr::Error (kind value) with the key length message, the decoder's texts, and the texts
// of aes_cbc.h (decrypt_to hands these back as vyr::Failure values instead); std::bad_alloc.
// Thread safety: as aes_cbc.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vyr/aes_cbc.h"
#include "vyr/base64.h"
#include "vyr/errors.h"
#include "vyr/secret.h"

namespace vyr::key_n {

inline constexpr std::size_t kKeyTextLength = 64;
inline constexpr std::size_t kRandomKeyBytes = 32;
inline constexpr std::string_view kKeyLengthMessage = "密钥长度必须是64位十六进制字符串";

// Part of every stored ciphertext; see above.
inline constexpr aes::Iv kIv = {0x9d, 0x41, 0xf0, 0x7a, 0x2c, 0x6e, 0x83, 0xb5,
                                0xd0, 0x17, 0x4a, 0xe9, 0x6c, 0x2b, 0x38, 0xf5};

// The raw bytes of a key, and a key as its text.
using KeyBytes = SecretBuffer<kKeyTextLength / 2>;
using KeyText = SecretBuffer<kKeyTextLength>;

// Writes the bytes of `count` (even) hexadecimal digits, either case, to `out` (count / 2 bytes)
// and returns 0 when every character is a digit, non-zero otherwise (`out` then unspecified).
// Neither a branch nor a memory index depends on the characters, only on `count`.
unsigned decode_digits(const char* digits, std::size_t count, std::uint8_t* out) noexcept;

// The key bytes of a key text, or the failure: the key length message, then decode_hex's. A text
// of 64 digits takes decode_digits alone; only a text that is refused is examined further.
std::optional<Failure> parse_key(std::string_view key_text, KeyBytes& key);

// The bytes of a text of hexadecimal digits (either case), two digits a byte, nothing else
// allowed. Fails (kind value) at the first character that is not a digit (the end of an odd-length
// text counts as one), standing for bytes.fromhex of the text (errors.h), its Operation's number
// the position in code points. bytes.fromhex words that failure itself, and reads white space
// between digits, which a key text must not hold: a binding asks it, then refuses what it reads.
std::string decode_hex(std::string_view utf8);

// Length of the ciphertext text of `plaintext_size` bytes.
constexpr std::size_t ciphertext_text_size(std::size_t plaintext_size) {
  return base64::encoded_size(aes::ciphertext_size(plaintext_size));
}

// Writes the ciphertext text of `plaintext` (bytes) under `key_text` to `out`, which has room for
// ciphertext_text_size(plaintext.size()) characters.
void encrypt_to(std::string_view plaintext, std::string_view key_text, char* out);
std::string encrypt(std::string_view plaintext, std::string_view key_text);

// Room that decrypt_to needs for a ciphertext text of `text_size` bytes.
constexpr std::size_t plaintext_size_bound(std::size_t text_size) {
  return base64::decoded_size_bound(text_size);
}

struct Decrypted {
  std::size_t size = 0;            // bytes of plaintext written
  bool ascii = true;               // every one of them below 0x80
  std::optional<Failure> failure;  // why it failed; size and ascii then mean nothing
  // The text is not canonical base64 (base64.h): nothing was decrypted, and the caller decodes
  // the text with the lenient decoder of its language and hands the bytes to decrypt_bytes_to.
  bool not_canonical = false;
};

// Decrypts a ciphertext text into `out`, which has room for plaintext_size_bound(text size) bytes
// (what is written beyond the plaintext, and everything on failure, is unspecified). The base64
// and AES phases run over the text a cache-sized slice at a time, and the plaintext is checked for
// ASCII as it comes. The order of the checks decides which failure a bad call reports: key length,
// key digits, base64 (a text that is not canonical), then the ciphertext itself (whole blocks,
// padding); those come back as values, failures of the library or of memory are thrown.
Decrypted decrypt_to(std::string_view ciphertext_text, std::string_view key_text,
                     std::uint8_t* out);

// The same for the raw ciphertext bytes a lenient decoder made of a text decrypt_to refused:
// key length, key digits, then the ciphertext. `out` has room for raw.size() bytes.
Decrypted decrypt_bytes_to(std::string_view raw, std::string_view key_text, std::uint8_t* out);

// The plaintext bytes of a canonical ciphertext text (any other text fails with kind value);
// checking them as UTF-8 is the caller's concern.
std::string decrypt(std::string_view ciphertext_text, std::string_view key_text);

// The key N of a plaintext: the 64 lower-case hexadecimal characters of SHA-256 of its bytes
// (the empty plaintext included).
KeyText info_key(std::string_view plaintext);

// A fresh one-time key: 32 bytes from the operating system's secure random source (getrandom(2)
// on Linux, OpenSSL's RAND_bytes elsewhere), as 64 lower-case hexadecimal characters.
KeyText random_key();

}  // namespace vyr::key_n
