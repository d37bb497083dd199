#include "vyr/key_n.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/random.h>
#endif

#include "vyr/digest.h"
#include "vyr/errors.h"
#include "vyr/openssl_util.h"
#include "vyr/text.h"

namespace vyr::key_n {
namespace {

// Key bytes are wiped when they go out of scope.
struct KeyBytes {
  std::string bytes;
  ~KeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  aes::Key key() const {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  }
};

KeyBytes key_bytes(std::string_view key_text) {
  if (text::length(key_text) != kKeyTextLength) {
    throw Error(ErrorKind::value, std::string(kKeyLengthMessage));
  }
  return KeyBytes{decode_hex(key_text)};
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void not_hex_at(std::size_t position) {
  throw Error(ErrorKind::value, "non-hexadecimal number found in fromhex() arg at position " +
                                    std::to_string(position));
}

}  // namespace

std::string decode_hex(std::string_view utf8) {
  // Digits are ASCII, so every character before the first byte that is not a digit is one byte:
  // that byte's offset is its position in code points.
  std::string out;
  out.reserve(utf8.size() / 2);
  for (std::size_t i = 0; i < utf8.size(); i += 2) {
    const int top = hex_value(static_cast<unsigned char>(utf8[i]));
    if (top < 0) not_hex_at(i);
    // The end of the text counts as a character that is not a digit.
    const int bottom =
        i + 1 < utf8.size() ? hex_value(static_cast<unsigned char>(utf8[i + 1])) : -1;
    if (bottom < 0) not_hex_at(i + 1);
    out.push_back(static_cast<char>((top << 4) | bottom));
  }
  return out;
}

void encrypt_to(std::string_view plaintext, std::string_view key_text, char* out) {
  const KeyBytes key = key_bytes(key_text);
  // Encrypted and encoded a slice at a time, so the raw ciphertext stays in cache between the two
  // passes; slices of whole blocks and whole base64 groups join without a seam.
  constexpr std::size_t kSlice = 48 * 1024;
  aes::CbcEncryptor encryptor(key.key(), kIv);
  std::string raw(std::min(plaintext.size(), kSlice) + aes::kBlockSize, '\0');
  auto* raw_bytes = reinterpret_cast<std::uint8_t*>(raw.data());
  while (plaintext.size() > kSlice) {
    const std::size_t written = encryptor.update(plaintext.substr(0, kSlice), raw_bytes);
    base64::encode_to(raw_bytes, written, out);
    out += base64::encoded_size(written);
    plaintext.remove_prefix(kSlice);
  }
  std::size_t written = encryptor.update(plaintext, raw_bytes);
  written += encryptor.finish(raw_bytes + written);
  base64::encode_to(raw_bytes, written, out);
}

std::string encrypt(std::string_view plaintext, std::string_view key_text) {
  std::string out(ciphertext_text_size(plaintext.size()), '\0');
  encrypt_to(plaintext, key_text, out.data());
  return out;
}

std::string decrypt(std::string_view ciphertext_text, std::string_view key_text) {
  // The order of the checks decides which failure a bad call reports: key length, key digits,
  // base64, key size, then the ciphertext itself.
  const KeyBytes key = key_bytes(key_text);
  const std::string raw = base64::decode(ciphertext_text);
  std::string plaintext = aes::cbc_decrypt(key.key(), kIv, raw);
  return plaintext;
}

std::string info_key(std::string_view plaintext) { return sha256_hex(plaintext); }

std::string random_key() {
  std::array<std::uint8_t, kRandomKeyBytes> bytes{};
#if defined(__linux__)
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(got);
  }
#else
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    openssl::fail("no random bytes");
  }
#endif
  std::string key = to_hex(bytes.data(), bytes.size());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return key;
}

}  // namespace vyr::key_n
