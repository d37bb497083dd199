// Decryption of arbitrary ciphertext texts under arbitrary keys. Whatever decrypts must be the one
// plaintext whose encryption is that ciphertext (CBC under the fixed IV is deterministic and PKCS7
// padding is unique), and it must agree with a padding check written out over OpenSSL's raw
// decryption; anything else fails with the error of the first fault, in the documented order.
#include <openssl/evp.h>

#include <cctype>
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/aes_cbc.h"
#include "vyr/base64.h"
#include "vyr/digest.h"
#include "vyr/errors.h"
#include "vyr/key_n.h"

namespace {

// The plaintext of `raw` under `key` by OpenSSL with padding off and the PKCS7 check done here;
// nothing when the padding is wrong.
std::optional<std::string> reference_decrypt(const std::string& key, const std::string& raw) {
  if (raw.empty() || raw.size() % 16 != 0) return std::nullopt;
  const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_cbc()
                             : key.size() == 24 ? EVP_aes_192_cbc()
                                                : EVP_aes_256_cbc();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(raw.size() + 16, '\0');
  int written = 0;
  int last = 0;
  const bool ok =
      EVP_DecryptInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         vyr::key_n::kIv.data()) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &written,
                        reinterpret_cast<const unsigned char*>(raw.data()),
                        static_cast<int>(raw.size())) == 1 &&
      EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + written, &last) == 1;
  EVP_CIPHER_CTX_free(ctx);
  vyr::fuzz::check(ok, "OpenSSL's raw decryption failed");
  out.resize(static_cast<std::size_t>(written + last));
  const auto pad = static_cast<unsigned char>(out.back());
  if (pad < 1 || pad > 16) return std::nullopt;
  for (std::size_t i = out.size() - pad; i < out.size(); ++i) {
    if (static_cast<unsigned char>(out[i]) != pad) return std::nullopt;
  }
  out.resize(out.size() - pad);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // A usable key most of the time (its bytes as hexadecimal, sometimes spaced out to a shorter
  // AES key), an arbitrary text otherwise.
  std::string key_text;
  switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
      key_text = vyr::fuzz::take_text(input, 80);
      break;
    case 1: {  // 16 or 24 key bytes padded to 64 characters with white space
      const std::size_t bytes = input.ConsumeBool() ? 16 : 24;
      const std::string key = input.ConsumeBytesAsString(bytes);
      key_text = vyr::to_hex(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
      key_text.resize(64, ' ');
      break;
    }
    default: {
      const std::string key = input.ConsumeBytesAsString(32);
      key_text = vyr::to_hex(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
      if (input.ConsumeBool()) {
        for (char& c : key_text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
  }
  // The ciphertext: mostly well-formed base64 of arbitrary bytes, so decryption itself runs.
  const bool encoded = input.ConsumeBool();
  const std::string rest = input.ConsumeRemainingBytesAsString();
  const std::string ciphertext_text =
      encoded ? vyr::base64::encode(rest) : vyr::fuzz::text_of(rest);

  std::optional<std::string> key_bytes;
  try {
    vyr::key_n::encrypt("", key_text);  // the key checks alone
    key_bytes = vyr::key_n::decode_hex(key_text);
  } catch (const vyr::Error&) {
  }
  // Only canonical text is decoded here; the binding reads any other with the interpreter's
  // decoder and decrypts the bytes.
  const std::optional<std::string> raw = vyr::base64::decode(ciphertext_text);

  try {
    const std::string plaintext = vyr::key_n::decrypt(ciphertext_text, key_text);
    vyr::fuzz::check(key_bytes && raw, "decrypt accepted a bad key or bad base64");
    const std::optional<std::string> expected = reference_decrypt(*key_bytes, *raw);
    vyr::fuzz::check(expected.has_value(), "decrypt accepted wrong padding");
    vyr::fuzz::check(plaintext == *expected, "decrypt differs from the raw decryption");
    const std::string again = vyr::key_n::encrypt(plaintext, key_text);
    vyr::fuzz::check(vyr::base64::decode(again) == *raw, "encrypt(decrypt(c)) != c");
  } catch (const vyr::Error& error) {
    vyr::fuzz::check(error.kind() == vyr::ErrorKind::value, "decrypt failed with a kind not value");
    if (key_bytes && raw) {
      const std::string_view message = error.what();
      if (!raw->empty() && raw->size() % 16 != 0) {
        vyr::fuzz::check(message == vyr::aes::kNotWholeBlocksMessage, "not whole blocks message");
      } else {
        vyr::fuzz::check(message == vyr::aes::kBadPaddingMessage, "padding message");
        vyr::fuzz::check(!reference_decrypt(*key_bytes, *raw), "decrypt rejected good padding");
      }
    }
  }
  return 0;
}
