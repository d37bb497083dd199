#include "vyr/key_n.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The value of every byte as a hexadecimal digit, -1 for the bytes that are not one. Only a text
// already refused reads it, to find where it fails.
constexpr std::array<std::int8_t, 256> make_hex_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    table['a' + i] = static_cast<std::int8_t>(10 + i);
    table['A' + i] = static_cast<std::int8_t>(10 + i);
  }
  return table;
}
constexpr std::array<std::int8_t, 256> kHexValue = make_hex_table();

int hex_value(unsigned char c) { return kHexValue[c]; }

// All ones when left < right, else 0, for values below 2^31: the borrow of the subtraction.
std::uint32_t less_mask(std::uint32_t left, std::uint32_t right) noexcept {
  return 0u - ((left - right) >> 31);
}

// The value of a hexadecimal digit, and in `invalid` all ones when the byte is none.
std::uint32_t digit_value(std::uint32_t c, std::uint32_t& invalid) noexcept {
  const std::uint32_t digit = c - '0';            // 0..9 for '0'..'9'
  const std::uint32_t letter = (c | 0x20) - 'a';  // 0..5 for 'a'..'f' and 'A'..'F'
  const std::uint32_t is_digit = less_mask(digit, 10) & ~less_mask(c, '0');
  const std::uint32_t is_letter = less_mask(letter, 6) & ~less_mask(c | 0x20, 'a');
  invalid |= ~(is_digit | is_letter);
  return (digit & is_digit) | ((letter + 10) & is_letter);
}

Failure not_hex_at(std::size_t position) {
  const auto number = static_cast<std::int64_t>(position);
  return Failure{ErrorKind::value, "no hexadecimal digit at position " + std::to_string(position),
                 Operation{Operation::Kind::key_digits, 0, number}};
}

// Writes the bytes of the digits to `out` (room for utf8.size() / 2 bytes); the failure of the
// first character that is not a digit, if any.
std::optional<Failure> hex_to(std::string_view utf8, std::uint8_t* out) {
  // Digits are ASCII, so every character before the first byte that is not a digit is one byte:
  // that byte's offset is its position in code points.
  for (std::size_t i = 0; i < utf8.size(); i += 2) {
    const int top = hex_value(static_cast<unsigned char>(utf8[i]));
    if (top < 0) return not_hex_at(i);
    // The end of the text counts as a character that is not a digit.
    const int bottom =
        i + 1 < utf8.size() ? hex_value(static_cast<unsigned char>(utf8[i + 1])) : -1;
    if (bottom < 0) return not_hex_at(i + 1);
    *out++ = static_cast<std::uint8_t>((top << 4) | bottom);
  }
  return std::nullopt;
}

// Eight digits at a time in one 64-bit word (the same arithmetic, every byte at once): the high
// bit of each byte of `at_least(low, bound)` is set where that byte (below 0x80) is at least
// `bound`, and no byte carries into its neighbour.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

std::uint64_t at_least(std::uint64_t low, std::uint64_t bound) noexcept {
  return (low + (0x80 - bound) * kOnes) & kHigh;
}

// Writes the four bytes of eight digits (a little-endian load: byte i is character i); returns
// the high bit of every byte that is not a digit.
std::uint64_t decode_word(std::uint64_t word, std::uint8_t* out) noexcept {
  const std::uint64_t low = word & ~kHigh;
  const std::uint64_t folded = low | (0x20 * kOnes);  // 'A'..'F' read as 'a'..'f'
  const std::uint64_t digit = at_least(low, '0') & ~at_least(low, '9' + 1);
  const std::uint64_t letter = at_least(folded, 'a') & ~at_least(folded, 'f' + 1);
  // Values with each byte's high bit set first, so that no subtraction borrows across bytes.
  const std::uint64_t values =
      ((((low | kHigh) - '0' * kOnes) & ((digit >> 7) * 0xFF)) |
       (((folded | kHigh) - ('a' - 10) * kOnes) & ((letter >> 7) * 0xFF))) &
      (0x0F * kOnes);
  // Byte 2k of `pairs` is the high digit 2k followed by the low digit 2k + 1.
  const std::uint64_t pairs = (values << 4) | (values >> 8);
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(pairs >> (16 * k));
  return (~(digit | letter) | word) & kHigh;
}

}  // namespace

unsigned decode_digits(const char* digits, std::size_t count, std::uint8_t* out) noexcept {
  std::uint32_t invalid = 0;
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word_invalid = 0;
    for (; i + 8 <= count; i += 8, out += 4) {
      std::uint64_t word = 0;
      std::memcpy(&word, digits + i, 8);
      word_invalid |= decode_word(word, out);
    }
    invalid = static_cast<std::uint32_t>(word_invalid | (word_invalid >> 32));
  }
  for (; i + 1 < count; i += 2) {
    const std::uint32_t top = digit_value(static_cast<unsigned char>(digits[i]), invalid);
    const std::uint32_t bottom = digit_value(static_cast<unsigned char>(digits[i + 1]), invalid);
    *out++ = static_cast<std::uint8_t>((top << 4) | bottom);
  }
  return invalid;
}

std::optional<Failure> parse_key(std::string_view key_text, KeyBytes& key) {
  key.resize(kKeyTextLength / 2);
  if (key_text.size() == kKeyTextLength &&
      decode_digits(key_text.data(), kKeyTextLength, key.data()) == 0) {
    return std::nullopt;
  }
  // Refused: the checks in their order, for the failure that names the fault.
  if (text::length(key_text) != kKeyTextLength) {
    return Failure{ErrorKind::value, std::string(kKeyLengthMessage)};
  }
  // 64 code points that are all digits are 64 bytes; a longer text fails at its first non-digit,
  // which comes before the 64th byte.
  return hex_to(key_text.substr(0, kKeyTextLength), key.data());
}

std::string decode_hex(std::string_view utf8) {
  std::string out(utf8.size() / 2, '\0');
  if (utf8.size() % 2 == 0 &&
      decode_digits(utf8.data(), utf8.size(), reinterpret_cast<std::uint8_t*>(out.data())) == 0) {
    return out;
  }
  if (auto failure = hex_to(utf8, reinterpret_cast<std::uint8_t*>(out.data()))) failure->raise();
  return out;
}

void encrypt_to(std::string_view plaintext, std::string_view key_text, char* out) {
  KeyBytes key;
  if (auto failure = parse_key(key_text, key)) failure->raise();
  // Encrypted and encoded a slice at a time, so the raw ciphertext stays in cache between the two
  // passes; slices of whole blocks and whole base64 groups join without a seam.
  constexpr std::size_t kSlice = 48 * 1024;
  aes::CbcEncryptor encryptor(aes::Key(key.data(), key.size()), kIv);
  const std::unique_ptr<std::uint8_t[]> raw(
      new std::uint8_t[std::min(plaintext.size(), kSlice) + aes::kBlockSize]);
  while (plaintext.size() > kSlice) {
    const std::size_t written = encryptor.update(plaintext.substr(0, kSlice), raw.get());
    base64::encode_to(raw.get(), written, out);
    out += base64::encoded_size(written);
    plaintext.remove_prefix(kSlice);
  }
  std::size_t written = encryptor.update(plaintext, raw.get());
  written += encryptor.finish(raw.get() + written);
  base64::encode_to(raw.get(), written, out);
}

std::string encrypt(std::string_view plaintext, std::string_view key_text) {
  std::string out(ciphertext_text_size(plaintext.size()), '\0');
  encrypt_to(plaintext, key_text, out.data());
  return out;
}

Decrypted decrypt_to(std::string_view ciphertext_text, std::string_view key_text,
                     std::uint8_t* out) {
  Decrypted result;
  KeyBytes key;
  if ((result.failure = parse_key(key_text, key))) return result;
  base64::Decoder decoder;
  // Made once the first slice is decoded: a short text that is not canonical or not whole blocks
  // then costs no cipher set-up.
  std::optional<aes::CbcDecryptor> decryptor;
  // A slice of text, its raw bytes and their plaintext fit the first-level cache together; the raw
  // bytes never leave it.
  constexpr std::size_t kTextSlice = 16 * 1024;
  std::uint8_t raw[base64::decoded_size_bound(kTextSlice)];
  std::uint8_t* const begin = out;
  do {
    const std::string_view part = ciphertext_text.substr(0, kTextSlice);
    ciphertext_text.remove_prefix(part.size());
    const std::size_t decoded = decoder.update(part, raw);
    if (!decoder.canonical()) {
      result.not_canonical = true;
      return result;
    }
    if (!decryptor) {
      if (ciphertext_text.empty()) {
        if (!decoder.finish()) {
          result.not_canonical = true;
          return result;
        }
        if (decoded % aes::kBlockSize != 0) {
          result.failure = Failure{ErrorKind::value, std::string(aes::kNotWholeBlocksMessage)};
          return result;
        }
      }
      decryptor.emplace(aes::Key(key.data(), key.size()), kIv);
    }
    const std::size_t written =
        decryptor->update(std::string_view(reinterpret_cast<const char*>(raw), decoded), out);
    result.ascii = result.ascii &&
                   text::is_ascii(std::string_view(reinterpret_cast<const char*>(out), written));
    out += written;
  } while (!ciphertext_text.empty());
  if (!decoder.finish()) {
    result.not_canonical = true;
    return result;
  }
  const std::size_t padding = decryptor->finish(out, result.failure);
  if (result.failure) return result;
  result.size = static_cast<std::size_t>(out - begin) - padding;
  return result;
}

Decrypted decrypt_bytes_to(std::string_view raw, std::string_view key_text, std::uint8_t* out) {
  Decrypted result;
  KeyBytes key;
  if ((result.failure = parse_key(key_text, key))) return result;
  if (raw.size() % aes::kBlockSize != 0) {
    result.failure = Failure{ErrorKind::value, std::string(aes::kNotWholeBlocksMessage)};
    return result;
  }
  aes::CbcDecryptor decryptor(aes::Key(key.data(), key.size()), kIv);
  const std::size_t written = decryptor.update(raw, out);
  const std::size_t padding = decryptor.finish(out + written, result.failure);
  if (result.failure) return result;
  result.size = written - padding;
  result.ascii = text::is_ascii(std::string_view(reinterpret_cast<const char*>(out), result.size));
  return result;
}

std::string decrypt(std::string_view ciphertext_text, std::string_view key_text) {
  std::string out(plaintext_size_bound(ciphertext_text.size()), '\0');
  Decrypted decrypted =
      decrypt_to(ciphertext_text, key_text, reinterpret_cast<std::uint8_t*>(out.data()));
  if (decrypted.not_canonical)
    throw Error(ErrorKind::value, "ciphertext text is not canonical base64");
  if (decrypted.failure) decrypted.failure->raise();
  out.resize(decrypted.size);
  return out;
}

KeyText info_key(std::string_view plaintext) {
  const Sha256Value value = sha256(plaintext);
  KeyText key(kKeyTextLength);
  write_hex(value.data(), value.size(), key.chars());
  return key;
}

KeyText random_key() {
  KeyBytes bytes(kRandomKeyBytes);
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
  KeyText key(kKeyTextLength);
  write_hex(bytes.data(), bytes.size(), key.chars());
  return key;
}

}  // namespace vyr::key_n
