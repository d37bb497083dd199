// The base64 decoder takes exactly the canonical texts: it accepts a text when, and only when,
// encoding the bytes it gives writes that very text; the encoder by round trip.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/base64.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The canonical text's shape without decoding: whole groups, alphabet characters, "=" only as the
// last one or two, and the unused bits of the last character before it zero.
bool canonical(std::string_view text) {
  if (text.size() % 4 != 0) return false;
  std::size_t pads = 0;
  while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
  const std::string_view data = text.substr(0, text.size() - pads);
  for (char c : data) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  if (pads == 0) return true;
  const std::size_t last = kAlphabet.find(data.back());
  return (last & (pads == 2 ? 0x0f : 0x03)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Decoding: raw bytes, not only ASCII, since the binding hands the decoder whatever UTF-8 the
  // caller's text is.
  const std::optional<std::string> decoded = vyr::base64::decode(bytes);
  vyr::fuzz::check(decoded.has_value() == canonical(bytes),
                   "decode and the canonical shape differ");
  if (decoded) {
    vyr::fuzz::check(vyr::base64::encode(*decoded) == bytes, "encode(decode(text)) != text");
  }
  // The portable kernels give the same as the vector ones (the texts above long enough to take
  // the vector steps).
  vyr::fuzz::check(vyr::base64::decode(bytes, vyr::base64::Kernel::portable) == decoded,
                   "portable decoding differs");

  // Encoding: the canonical text of the bytes, which decodes back to them.
  const std::string encoded = vyr::base64::encode(bytes);
  vyr::fuzz::check(encoded == vyr::base64::encode(bytes, vyr::base64::Kernel::portable),
                   "portable encoding differs");
  vyr::fuzz::check(encoded.size() == vyr::base64::encoded_size(size), "encoded size");
  vyr::fuzz::check(canonical(encoded), "encoded text not canonical");
  vyr::fuzz::check(vyr::base64::decode(encoded) == bytes, "decode(encode(bytes)) != bytes");
  return 0;
}
