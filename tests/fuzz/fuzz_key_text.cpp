// Key text decoding: the hexadecimal decoder against the interpreter's bytes.fromhex rule, and the
// checks a key text passes before it keys the cipher (64 code points, hexadecimal, a size AES has).
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/aes_cbc.h"
#include "vyr/errors.h"
#include "vyr/key_n.h"
#include "vyr/text.h"

namespace {

struct Outcome {
  std::optional<std::string> bytes;
  std::string error;
};

std::string not_hex_at(std::size_t position) {
  return "non-hexadecimal number found in fromhex() arg at position " + std::to_string(position);
}

// bytes.fromhex over code points: a text beyond ASCII fails at its first such character;
// otherwise white space may precede each pair, and the end of the text is not a digit.
Outcome reference_fromhex(const vyr::fuzz::CodePoints& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x80) return {std::nullopt, not_hex_at(i)};
  }
  auto digit = [&](std::size_t i) -> int {
    if (i >= text.size()) return -1;
    const char32_t c = text[i];
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  };
  auto space = [&](std::size_t i) {
    return i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'));
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (space(i)) ++i;
    if (i >= text.size()) break;
    const int high = digit(i);
    if (high < 0) return {std::nullopt, not_hex_at(i)};
    const int low = digit(i + 1);
    if (low < 0) return {std::nullopt, not_hex_at(i + 1)};
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return {out, ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vyr::fuzz::CodePoints code_points =
      vyr::fuzz::code_points_of(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string key_text = vyr::fuzz::to_utf8(code_points);

  const Outcome expected = reference_fromhex(code_points);
  try {
    const std::string bytes = vyr::key_n::decode_hex(key_text);
    vyr::fuzz::check(expected.bytes.has_value(), "decode_hex accepted what fromhex rejects");
    vyr::fuzz::check(bytes == *expected.bytes, "decode_hex bytes differ from fromhex");
  } catch (const vyr::Error& error) {
    vyr::fuzz::check(!expected.bytes.has_value(), "decode_hex rejected what fromhex accepts");
    vyr::fuzz::check(error.what() == expected.error, "decode_hex failed at another position");
  }

  // A key text keys the cipher when it is 64 code points of hexadecimal giving 16, 24 or 32 bytes;
  // each fault is reported in that order.
  std::string expected_error;
  if (code_points.size() != vyr::key_n::kKeyTextLength) {
    expected_error = vyr::key_n::kKeyLengthMessage;
  } else if (!expected.bytes) {
    expected_error = expected.error;
  } else if (const std::size_t n = expected.bytes->size(); n != 16 && n != 24 && n != 32) {
    expected_error = vyr::aes::key_size_message(n);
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
