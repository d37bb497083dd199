// The base64 decoder against a plain transcription of the interpreter's lenient rule
// (base64.b64decode without validate), and the encoder by round trip.
#include <optional>
#include <string>

#include "fuzz_support.h"
#include "vyr/base64.h"
#include "vyr/errors.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The decoded bytes, or the error text.
struct Outcome {
  std::optional<std::string> bytes;
  std::string error;
};

// One character at a time: skip what is not in the alphabet, stop at the padding that completes
// a group (keeping the bytes its characters already make: 1 for two, 2 for three), reject a group
// left unfinished.
Outcome reference(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return {std::nullopt, std::string(vyr::base64::kNonAsciiMessage)};
    }
  }
  std::string out;
  std::uint32_t bits = 0;
  int in_group = 0;
  int pads = 0;
  auto flush_partial = [&] {
    if (in_group == 2) out += static_cast<char>(bits >> 4);
    if (in_group == 3) {
      out += static_cast<char>(bits >> 10);
      out += static_cast<char>(bits >> 2);
    }
  };
  for (char c : text) {
    if (c == '=') {
      if (in_group >= 2 && in_group + ++pads >= 4) {
        flush_partial();
        return {out, ""};
      }
      continue;
    }
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) continue;
    pads = 0;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (++in_group == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      in_group = 0;
    }
  }
  if (in_group == 1) {
    return {std::nullopt, "Invalid base64-encoded string: number of data characters (" +
                              std::to_string(out.size() / 3 * 4 + 1) +
                              ") cannot be 1 more than a multiple of 4"};
  }
  if (in_group != 0) return {std::nullopt, std::string(vyr::base64::kIncorrectPaddingMessage)};
  return {out, ""};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Decoding: the same bytes or the same error as the reference. Raw bytes, not only ASCII,
  // since the binding hands the decoder whatever UTF-8 the caller's text is.
  const Outcome expected = reference(bytes);
  try {
    const std::string decoded = vyr::base64::decode(bytes);
    vyr::fuzz::check(expected.bytes.has_value(), "decode accepted what the rule rejects");
    vyr::fuzz::check(decoded == *expected.bytes, "decoded bytes differ from the rule's");
  } catch (const vyr::Error& error) {
    vyr::fuzz::check(error.kind() == vyr::ErrorKind::value, "decode failed with a kind not value");
    vyr::fuzz::check(!expected.bytes.has_value(), "decode rejected what the rule accepts");
    vyr::fuzz::check(error.what() == expected.error, "decode failed with another message");
  }

  // The portable kernels give the same as the vector ones (the texts above long enough to take
  // the vector steps).
  std::string portable;
  try {
    portable = vyr::base64::decode(bytes, vyr::base64::Kernel::portable);
    vyr::fuzz::check(expected.bytes && portable == *expected.bytes, "portable decoding differs");
  } catch (const vyr::Error& error) {
    vyr::fuzz::check(!expected.bytes && error.what() == expected.error, "portable failure differs");
  }

  // Encoding: the canonical text of the bytes, which decodes back to them.
  const std::string encoded = vyr::base64::encode(bytes);
  vyr::fuzz::check(encoded == vyr::base64::encode(bytes, vyr::base64::Kernel::portable),
                   "portable encoding differs");
  vyr::fuzz::check(encoded.size() == vyr::base64::encoded_size(size), "encoded size");
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const bool padding = encoded[i] == '=';
    vyr::fuzz::check(
        padding ? i + 2 >= encoded.size() : kAlphabet.find(encoded[i]) != kAlphabet.npos,
        "encoded character outside the alphabet or padding inside the text");
  }
  vyr::fuzz::check(vyr::base64::decode(encoded) == bytes, "decode(encode(bytes)) != bytes");
  return 0;
}
