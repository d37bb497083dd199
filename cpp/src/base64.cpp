#include "vyr/base64.h"

#include <array>
#include <cstring>

// The vector kernels need GCC or clang on x86-64 (function-level target attributes and the
// processor check); everywhere else, MSVC and arm64 included, only the portable code is built.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER)
#define VYR_BASE64_AVX2 1
#include <immintrin.h>
#else
#define VYR_BASE64_AVX2 0
#endif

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

// Whole groups of three bytes; returns how many bytes it took.
std::size_t encode_groups_portable(const std::uint8_t* data, std::size_t size, char* out) {
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) |
                                std::uint32_t{data[i + 2]};
    std::memcpy(out, &kPairs[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &kPairs[2 * (group & 0xfff)], 2);
    out += 4;
  }
  return i;
}

// Leading whole groups of four alphabet characters; returns how many characters it took.
std::size_t decode_groups_portable(const unsigned char* in, std::size_t size, std::uint8_t* out) {
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const std::uint32_t group =
        kDecode0[in[i]] | kDecode1[in[i + 1]] | kDecode2[in[i + 2]] | kDecode3[in[i + 3]];
    if ((group & kInvalidFlag) != 0) break;
    out[0] = static_cast<std::uint8_t>(group >> 16);
    out[1] = static_cast<std::uint8_t>(group >> 8);
    out[2] = static_cast<std::uint8_t>(group);
    out += 3;
  }
  return i;
}

#if VYR_BASE64_AVX2

// Read when the library is loaded, not by the first caller: that caller may be any thread, and a
// fork while it holds a function-local static's guard would leave the child waiting on it for good.
// Read before then (by another library's initialiser), it is false: the portable code.
const bool g_has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

bool cpu_has_avx2() noexcept { return g_has_avx2; }

// 24 bytes to 32 characters per step: each 128-bit lane takes 12 bytes, splits every three into
// four 6-bit indices with two multiplies, and maps the indices to characters by adding the offset
// of their range, looked up with one byte shuffle.
__attribute__((target("avx2"))) std::size_t encode_avx2(const std::uint8_t* data, std::size_t size,
                                                        char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i offsets =
      _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,  //
                       71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  std::size_t i = 0;
  // Each lane reads 16 bytes and uses 12, so the last step needs 4 bytes beyond its 24.
  for (; i + 28 <= size; i += 24) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 12));
    __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    in = _mm256_shuffle_epi8(in, spread);
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    const __m256i indices = _mm256_or_si256(t1, t3);
    // 0..25 -> 13 ('A'), 26..51 -> 0 ('a' - 26), 52..61 -> 1..10 ('0' - 52), 62 -> 11, 63 -> 12.
    __m256i range = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
    range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i text = _mm256_add_epi8(_mm256_shuffle_epi8(offsets, range), indices);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
    out += 32;
  }
  return i + encode_groups_portable(data + i, size - i, out);
}

// 32 characters to 24 bytes per step while all 32 are in the alphabet: the characters' nibbles
// index two tables whose AND is zero only for alphabet characters, the high nibble (and "/")
// selects the offset that turns a character into its value, and two multiply-adds pack four
// 6-bit values into three bytes. Stops before the first step holding anything else and returns
// the characters it took.
__attribute__((target("avx2"))) std::size_t decode_avx2(const unsigned char* in, std::size_t size,
                                                        std::uint8_t* out) {
  const __m256i low_classes = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a,  //
                                               0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x13, 0x1a, 0x1b, 0x1b, 0x1b, 0x1a);
  const __m256i high_classes = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
                                                0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i shifts = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i gather = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
    const __m256i low = _mm256_and_si256(text, nibble);
    const __m256i classes = _mm256_and_si256(_mm256_shuffle_epi8(low_classes, low),
                                             _mm256_shuffle_epi8(high_classes, high));
    if (!_mm256_testz_si256(classes, classes)) break;
    const __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
    const __m256i values =
        _mm256_add_epi8(text, _mm256_shuffle_epi8(shifts, _mm256_add_epi8(slash, high)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, gather),
                                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0));
    // Exactly 24 bytes, so the caller's room is never overrun.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(packed, 1));
    out += 24;
  }
  return i + decode_groups_portable(in + i, size - i, out);
}

#else

bool cpu_has_avx2() noexcept { return false; }

#endif

std::size_t encode_groups(const std::uint8_t* data, std::size_t size, char* out, Kernel kernel) {
#if VYR_BASE64_AVX2
  if (kernel == Kernel::best && cpu_has_avx2()) return encode_avx2(data, size, out);
#else
  (void)kernel;
#endif
  return encode_groups_portable(data, size, out);
}

std::size_t decode_groups(const unsigned char* in, std::size_t size, std::uint8_t* out,
                          Kernel kernel) {
#if VYR_BASE64_AVX2
  if (kernel == Kernel::best && cpu_has_avx2()) return decode_avx2(in, size, out);
#else
  (void)kernel;
#endif
  return decode_groups_portable(in, size, out);
}

}  // namespace

bool has_vector_kernel() noexcept { return cpu_has_avx2(); }

void encode_to(const std::uint8_t* data, std::size_t size, char* out, Kernel kernel) noexcept {
  const std::size_t i = encode_groups(data, size, out, kernel);
  out += i / 3 * 4;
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

std::string encode(std::string_view bytes, Kernel kernel) {
  std::string out(encoded_size(bytes.size()), '\0');
  encode_to(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out.data(), kernel);
  return out;
}

std::size_t Decoder::update(std::string_view part, std::uint8_t* out) {
  if (!canonical_) return 0;
  std::uint8_t* const begin = out;
  const auto* in = reinterpret_cast<const unsigned char*>(part.data());
  const std::size_t size = part.size();
  std::size_t i = 0;
  while (i < size) {
    // Between groups, runs of whole groups of alphabet characters (the whole text but its last
    // group, as a rule) go in bulk; the first character that breaks a run is left to the rules
    // below.
    if (quad_pos_ == 0 && !ended_) {
      const std::size_t taken = decode_groups(in + i, size - i, out, kernel_);
      if (taken > 0) {
        i += taken;
        out += taken / 4 * 3;
        if (i == size) break;
      }
    }
    const unsigned char ch = in[i++];
    if (ended_) {
      canonical_ = false;  // anything after the padding
      break;
    }
    if (ch == '=') {
      // Padding completes a group of two or three characters whose unused bits are zero.
      if (quad_pos_ < 2 || left_ != 0) {
        canonical_ = false;
        break;
      }
      if (quad_pos_ + ++pads_ == 4) ended_ = true;
      continue;
    }
    const std::uint32_t value = kDecode[ch];
    if (value == kNotInAlphabet || pads_ != 0) {
      canonical_ = false;
      break;
    }
    switch (quad_pos_) {
      case 0:
        left_ = value;
        break;
      case 1:
        *out++ = static_cast<std::uint8_t>((left_ << 2) | (value >> 4));
        left_ = value & 0x0f;
        break;
      case 2:
        *out++ = static_cast<std::uint8_t>((left_ << 4) | (value >> 2));
        left_ = value & 0x03;
        break;
      default:
        *out++ = static_cast<std::uint8_t>((left_ << 6) | value);
        left_ = 0;
        break;
    }
    quad_pos_ = (quad_pos_ + 1) % 4;
  }
  const auto written = static_cast<std::size_t>(out - begin);
  decoded_ += written;
  return written;
}

bool Decoder::finish() const noexcept {
  return canonical_ && (ended_ || (quad_pos_ == 0 && pads_ == 0));
}

std::optional<std::string> decode(std::string_view text, Kernel kernel) {
  std::string out(decoded_size_bound(text.size()), '\0');
  Decoder decoder(kernel);
  const std::size_t written = decoder.update(text, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!decoder.finish()) return std::nullopt;
  out.resize(written);
  return out;
}

}  // namespace vyr::base64
