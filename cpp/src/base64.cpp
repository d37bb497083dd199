#include "vyr/base64.h"

#include <array>
#include <cstring>

#include "vyr/errors.h"

namespace vyr::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

// Two output characters for every 12 bits, so a group of three bytes takes two look-ups.
constexpr std::array<char, 2 * 4096> make_pair_table() {
  std::array<char, 2 * 4096> table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    table[2 * i] = kAlphabet[i >> 6];
    table[2 * i + 1] = kAlphabet[i & 0x3f];
  }
  return table;
}
constexpr std::array<char, 2 * 4096> kPairs = make_pair_table();

// The decoding table shifted to each position of a group, with a flag bit above the 24 data bits
// for characters outside the alphabet, so a group decodes with four look-ups and three ORs.
constexpr std::uint32_t kInvalidFlag = 1u << 24;
constexpr std::array<std::uint32_t, 256> make_shifted_table(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = kDecode[c] == kNotInAlphabet ? kInvalidFlag : std::uint32_t{kDecode[c]} << shift;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kDecode0 = make_shifted_table(18);
constexpr std::array<std::uint32_t, 256> kDecode1 = make_shifted_table(12);
constexpr std::array<std::uint32_t, 256> kDecode2 = make_shifted_table(6);
constexpr std::array<std::uint32_t, 256> kDecode3 = make_shifted_table(0);

bool is_ascii(std::string_view text) {
  unsigned char high = 0;
  for (char c : text) high |= static_cast<unsigned char>(c);
  return (high & 0x80) == 0;
}

}  // namespace

void encode_to(const std::uint8_t* data, std::size_t size, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                                std::uint32_t{data[i + 2]};
    std::memcpy(out, &kPairs[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (group & 0xfff)], 2);
    out += 4;
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t group =
        (std::uint32_t{data[i]} << 16) | (two ? std::uint32_t{data[i + 1]} << 8 : 0);
    out[0] = kAlphabet[group >> 18];
    out[1] = kAlphabet[(group >> 12) & 0x3f];
    out[2] = two ? kAlphabet[(group >> 6) & 0x3f] : '=';
    out[3] = '=';
  }
}

std::string encode(std::string_view bytes) {
  std::string out(encoded_size(bytes.size()), '\0');
  encode_to(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data());
  return out;
}

std::string decode(std::string_view text) {
  if (!is_ascii(text)) throw Error(ErrorKind::value, std::string(kNonAsciiMessage));
  std::string out(text.size() / 4 * 3 + 3, '\0');
  auto* begin = reinterpret_cast<std::uint8_t*>(out.data());
  std::uint8_t* bin = begin;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;

  // Whole groups of alphabet characters, the usual case, four at a time; the first group holding
  // anything else is left to the character-by-character rules below.
  for (; i + 4 <= size; i += 4) {
    const std::uint32_t group =
        kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
    if ((group & kInvalidFlag) != 0) break;
    bin[0] = static_cast<std::uint8_t>(group >> 16);
    bin[1] = static_cast<std::uint8_t>(group >> 8);
    bin[2] = static_cast<std::uint8_t>(group);
    bin += 3;
  }

  int quad_pos = 0;  // characters of the current group seen so far
  int pads = 0;      // "=" seen since the group's last character
  std::uint32_t left = 0;
  for (; i < size; ++i) {
    const unsigned char ch = in[i];
    if (ch == '=') {
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
        out.resize(static_cast<std::size_t>(bin - begin));
        return out;
      }
      continue;
    }
    const std::uint32_t value = kDecode[ch];
    if (value == kNotInAlphabet) continue;
    pads = 0;
    switch (quad_pos) {
      case 0:
        left = value;
        break;
      case 1:
        *bin++ = static_cast<std::uint8_t>((left << 2) | (value >> 4));
        left = value & 0x0f;
        break;
      case 2:
        *bin++ = static_cast<std::uint8_t>((left << 4) | (value >> 2));
        left = value & 0x03;
        break;
      default:
        *bin++ = static_cast<std::uint8_t>((left << 6) | value);
        left = 0;
        break;
    }
    quad_pos = (quad_pos + 1) % 4;
  }
  if (quad_pos == 1) {
    const auto decoded = static_cast<std::size_t>(bin - begin);
    throw Error(ErrorKind::value, "Invalid base64-encoded string: number of data characters (" +
                                      std::to_string(decoded / 3 * 4 + 1) +
                                      ") cannot be 1 more than a multiple of 4");
  }
  if (quad_pos != 0) throw Error(ErrorKind::value, std::string(kIncorrectPaddingMessage));
  out.resize(static_cast<std::size_t>(bin - begin));
  return out;
}

}  // namespace vyr::base64
