// Key text decoding: the hexadecimal decoder against a plain rendering of its rule (digits only,
// two a byte, the first other code point named by its position), and the checks a key
// text passes before it keys the cipher (64 code points, then hexadecimal digits).
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/errors.h"
#include "vyr/key_n.h"
#include "vyr/text.h"

namespace {

struct Outcome {
  std::optional<std::string> bytes;
  std::string error;
};

std::string not_hex_at(std::size_t position) {
  return "no hexadecimal digit at position " + std::to_string(position);
}

// Hexadecimal digits only, two a byte: the first code point that is not a digit fails, and the
// end of an odd-length text counts as one.
Outcome reference_hex(const vyr::fuzz::CodePoints& text) {
  auto digit = [&](std::size_t i) -> int {
    if (i >= text.size()) return -1;
    const char32_t c = text[i];
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(i);
    if (high < 0) return {std::nullopt, not_hex_at(i)};
    const int low = digit(i + 1);
    if (low < 0) return {std::nullopt, not_hex_at(i + 1)};
    out += static_cast<char>(high * 16 + low);
  }
  return {out, ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vyr::fuzz::CodePoints code_points =
      vyr::fuzz::code_points_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string key_text = vyr::fuzz::to_utf8(code_points);

  const Outcome expected = reference_hex(code_points);
  try {
    const std::string bytes = vyr::key_n::decode_hex(key_text);
    vyr::fuzz::check(expected.bytes.has_value(), "decode_hex accepted a text with a non-digit");
    vyr::fuzz::check(bytes == *expected.bytes, "decode_hex bytes differ from the digits'");
  } catch (const vyr::Error& error) {
    vyr::fuzz::check(!expected.bytes.has_value(), "decode_hex rejected a text of digits");
    vyr::fuzz::check(error.what() == expected.error, "decode_hex failed at another position");
  }

  // A key text keys the cipher when it is 64 code points, all hexadecimal digits (so 32 bytes,
  // always AES-256); each fault is reported in that order.
  std::string expected_error;
  if (code_points.size() != vyr::key_n::kKeyTextLength) {
    expected_error = vyr::key_n::kKeyLengthMessage;
  } else if (!expected.bytes) {
    expected_error = expected.error;
  } else {
    vyr::fuzz::check(expected.bytes->size() == 32, "a 64-digit key text is 32 bytes");
  }
  try {
    const std::string ciphertext = vyr::key_n::encrypt("plain", key_text);
    vyr::fuzz::check(expected_error.empty(), "encrypt accepted a key text it must reject");
    vyr::fuzz::check(vyr::key_n::decrypt(ciphertext, key_text) == "plain", "key round trip");
  } catch (const vyr::Error& error) {
    vyr::fuzz::check(!expected_error.empty(), "encrypt rejected a usable key text");
    vyr::fuzz::check(error.what() == expected_error, "encrypt rejected the key with another text");
  }
  return 0;
}
