#include "vyr/utf8_encoder.h"

#include <array>
#include <bit>
#include <cstring>

// The vector paths use GCC/clang target attributes, so one build runs on any x86-64 processor and
// picks its path at run time; other compilers and processors use the word-at-a-time path. MSVC
// (and clang-cl, which defines both) has neither the attributes nor __builtin_cpu_supports.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_MSC_VER)
#define VYR_UTF8_X86 1
#include <immintrin.h>
#define VYR_TARGET_SSSE3 __attribute__((target("ssse3")))
#define VYR_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VYR_UTF8_X86 0
#endif

namespace vyr::text {

namespace {

// One code point (at most U+10FFFF). Surrogates take the three-byte branch, as "surrogatepass"
// writes them.
inline char* put(std::uint32_t code_point, char* out) noexcept {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return out + 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return out + 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return out + 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return out + 4;
}

// Bits of a 64-bit word of units that are set only when some unit is not ASCII.
template <class Unit>
inline constexpr std::uint64_t kNonAsciiBits = sizeof(Unit) == 1   ? 0x8080808080808080ULL
                                               : sizeof(Unit) == 2 ? 0xFF80FF80FF80FF80ULL
                                                                   : 0xFFFFFF80FFFFFF80ULL;

// A word of units at a time: an all-ASCII word is narrowed in one go, any other one a unit at a
// time. The bit test holds whatever the byte order, since the mask is the same in every unit.
template <class Unit>
char* encode_scalar(const Unit* units, std::size_t count, char* out) noexcept {
  constexpr std::size_t kPerWord = 8 / sizeof(Unit);
  std::size_t i = 0;
  for (; count - i >= kPerWord; i += kPerWord) {
    std::uint64_t word;
    std::memcpy(&word, units + i, sizeof word);
    if ((word & kNonAsciiBits<Unit>) == 0) {
      if constexpr (sizeof(Unit) == 1) {
        std::memcpy(out, units + i, kPerWord);
      } else {
        for (std::size_t k = 0; k < kPerWord; ++k) out[k] = static_cast<char>(units[i + k]);
      }
      out += kPerWord;
    } else {
      for (std::size_t k = 0; k < kPerWord; ++k) out = put(units[i + k], out);
    }
  }
  for (; i < count; ++i) out = put(units[i], out);
  return out;
}

#if VYR_UTF8_X86

// pshufb masks that interleave the three byte planes of eight three-byte code points: the first
// two bytes of each come as pairs in one vector, the third bytes packed in the low half of
// another. `lo_*` build output bytes 0..15, `hi_*` bytes 16..23. Each mask is repeated for the
// second 128-bit lane of the AVX2 path.
struct ThreeByteMasks {
  alignas(32) std::array<std::uint8_t, 32> lo_pairs;
  alignas(32) std::array<std::uint8_t, 32> lo_thirds;
  alignas(32) std::array<std::uint8_t, 32> hi_pairs;
  alignas(32) std::array<std::uint8_t, 32> hi_thirds;
};

constexpr ThreeByteMasks make_three_byte_masks() {
  ThreeByteMasks masks{};
  for (std::size_t position = 0; position < 32; ++position) {
    for (auto* mask : {&masks.lo_pairs, &masks.lo_thirds, &masks.hi_pairs, &masks.hi_thirds}) {
      (*mask)[position] = 0x80;  // a zero byte
    }
  }
  for (std::size_t lane = 0; lane < 2; ++lane) {
    for (std::size_t output = 0; output < 24; ++output) {
      const std::size_t unit = output / 3;
      const std::size_t byte = output % 3;
      auto& pairs = output < 16 ? masks.lo_pairs : masks.hi_pairs;
      auto& thirds = output < 16 ? masks.lo_thirds : masks.hi_thirds;
      const std::size_t at = 16 * lane + output % 16;
      if (byte < 2) {
        pairs[at] = static_cast<std::uint8_t>(2 * unit + byte);
      } else {
        thirds[at] = static_cast<std::uint8_t>(unit);
      }
    }
  }
  return masks;
}

constexpr ThreeByteMasks kThreeByteMasks = make_three_byte_masks();

// Mixed blocks. Each code point below U+10000 is spelled as up to three bytes, right-aligned:
// `first` (0xE0 | c >> 12, used by three-byte ones only), `middle` (0xC0 | c >> 6 for two-byte
// ones, 0x80 | (c >> 6) & 0x3F for three-byte ones) and `last` (c itself for ASCII, otherwise
// 0x80 | c & 0x3F). Four code points fit one vector: middle and last of each as pairs in bytes
// 0..7, the firsts in bytes 8..11. Which of the four need two or more bytes (bits 0..3 of the
// index) and which need three (bits 4..7) pick the pshufb mask that keeps each one's bytes in
// order, and the number of bytes kept.
struct CompactTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> masks;
  std::array<std::uint8_t, 256> sizes;
};

constexpr CompactTable make_compact_table() {
  CompactTable table{};
  for (std::size_t index = 0; index < 256; ++index) {
    std::size_t size = 0;
    for (std::size_t unit = 0; unit < 4; ++unit) {
      const bool multi = ((index >> unit) & 1) != 0;
      const bool three = ((index >> (unit + 4)) & 1) != 0;
      auto& mask = table.masks[index];
      if (three) mask[size++] = static_cast<std::uint8_t>(8 + unit);
      if (multi || three) mask[size++] = static_cast<std::uint8_t>(2 * unit);
      mask[size++] = static_cast<std::uint8_t>(2 * unit + 1);
    }
    for (std::size_t rest = size; rest < 16; ++rest) table.masks[index][rest] = 0x80;
    table.sizes[index] = static_cast<std::uint8_t>(size);
  }
  return table;
}

constexpr CompactTable kCompactTable = make_compact_table();

// Room an eight-unit block may use past its start: a mixed block stores 16 bytes for its second
// half at most 12 bytes in.
constexpr std::ptrdiff_t kBlockRoom = 28;

VYR_TARGET_SSSE3 inline __m128i load_mask(const std::uint8_t* mask) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// Four spelled code points (see CompactTable); stores 16 bytes.
VYR_TARGET_SSSE3 inline char* compact4(__m128i spelled, unsigned index, char* out) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_shuffle_epi8(spelled, load_mask(kCompactTable.masks[index].data())));
  return out + kCompactTable.sizes[index];
}

// The indexes of both halves of eight code points from a movemask of packs(ascii, below_800).
struct HalfIndexes {
  unsigned first;
  unsigned second;
};

inline HalfIndexes half_indexes(unsigned ascii_below_800_bits) noexcept {
  const unsigned multi_three = ~ascii_below_800_bits;  // bits 0..7 multi, 8..15 three
  return {(multi_three & 0x0F) | ((multi_three >> 4) & 0xF0),
          ((multi_three >> 4) & 0x0F) | ((multi_three >> 8) & 0xF0)};
}

// Eight code points below U+10000 of any lengths, in 16-bit lanes, with their masks (all ones in
// the lanes that are ASCII, below U+0800); uses up to kBlockRoom bytes of room.
VYR_TARGET_SSSE3 inline char* encode_mixed8(__m128i units, __m128i ascii, __m128i below_800,
                                            char* out) noexcept {
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i bit6 = _mm_set1_epi16(0x40);
  const __m128i last =
      _mm_or_si128(_mm_and_si128(units, _mm_or_si128(low6, _mm_and_si128(ascii, bit6))),
                   _mm_andnot_si128(ascii, _mm_set1_epi16(0x80)));
  const __m128i middle =
      _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6),
                   _mm_or_si128(_mm_set1_epi16(0x80), _mm_and_si128(below_800, bit6)));
  const __m128i first = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
  const __m128i pairs = _mm_or_si128(middle, _mm_slli_epi16(last, 8));
  const __m128i firsts = _mm_packus_epi16(first, first);
  const HalfIndexes index =
      half_indexes(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, below_800))));
  out = compact4(_mm_unpacklo_epi64(pairs, firsts), index.first, out);
  return compact4(_mm_unpackhi_epi64(pairs, _mm_srli_si128(firsts, 4)), index.second, out);
}

// Eight three-byte code points in 16-bit lanes; stores 24 bytes.
VYR_TARGET_SSSE3 inline char* encode_three_byte8(__m128i units, char* out) noexcept {
  const __m128i low6 = _mm_set1_epi16(0x3F);
  const __m128i continuation = _mm_set1_epi16(0x80);
  const __m128i first = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
  const __m128i second = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), continuation);
  const __m128i third = _mm_or_si128(_mm_and_si128(units, low6), continuation);
  const __m128i pairs = _mm_or_si128(first, _mm_slli_epi16(second, 8));
  const __m128i thirds = _mm_packus_epi16(third, third);
  const __m128i lo =
      _mm_or_si128(_mm_shuffle_epi8(pairs, load_mask(kThreeByteMasks.lo_pairs.data())),
                   _mm_shuffle_epi8(thirds, load_mask(kThreeByteMasks.lo_thirds.data())));
  const __m128i hi =
      _mm_or_si128(_mm_shuffle_epi8(pairs, load_mask(kThreeByteMasks.hi_pairs.data())),
                   _mm_shuffle_epi8(thirds, load_mask(kThreeByteMasks.hi_thirds.data())));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), hi);
  return out + 24;
}

// Eight code points below U+10000 in 16-bit lanes; uses up to kBlockRoom bytes of room.
VYR_TARGET_SSSE3 inline char* encode8(__m128i units, char* out) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ascii =
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
  const int ascii_bits = _mm_movemask_epi8(ascii);
  if (ascii_bits == 0xFFFF) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
    return out + 8;
  }
  const __m128i below_800 =
      _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
  const int below_800_bits = _mm_movemask_epi8(below_800);
  if (below_800_bits == 0) return encode_three_byte8(units, out);
  if (below_800_bits == 0xFFFF && ascii_bits == 0) {
    const __m128i first = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
    const __m128i second =
        _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(first, _mm_slli_epi16(second, 8)));
    return out + 16;
  }
  return encode_mixed8(units, ascii, below_800, out);
}

template <class Unit>
VYR_TARGET_SSSE3 char* encode_ssse3(const Unit* units, std::size_t count, char* out) noexcept {
  char* const limit = out + count * kMaxUtf8PerUnit<Unit>;
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  while (count - i >= 8 && limit - out >= kBlockRoom) {
    const auto* at = reinterpret_cast<const __m128i*>(units + i);
    if constexpr (sizeof(Unit) == 1) {
      if (count - i >= 16) {
        const __m128i bytes = _mm_loadu_si128(at);
        if (_mm_movemask_epi8(bytes) == 0) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
          out += 16;
          i += 16;
          continue;
        }
      }
      out = encode8(_mm_unpacklo_epi8(_mm_loadl_epi64(at), zero), out);
    } else if constexpr (sizeof(Unit) == 2) {
      out = encode8(_mm_loadu_si128(at), out);
    } else {
      const __m128i first = _mm_loadu_si128(at);
      const __m128i second = _mm_loadu_si128(at + 1);
      const __m128i beyond_bmp =
          _mm_and_si128(_mm_or_si128(first, second), _mm_set1_epi32(static_cast<int>(0xFFFF0000)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(beyond_bmp, zero)) != 0xFFFF) {
        for (std::size_t k = 0; k < 8; ++k) out = put(units[i + k], out);
      } else {
        const __m128i low_halves =
            _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -128, -128, -128, -128, -128, -128, -128, -128);
        out = encode8(_mm_unpacklo_epi64(_mm_shuffle_epi8(first, low_halves),
                                         _mm_shuffle_epi8(second, low_halves)),
                      out);
      }
    }
    i += 8;
  }
  return encode_scalar(units + i, count - i, out);
}

// Room a sixteen-unit block of the AVX2 path may use: its last compacted quarter stores 16 bytes
// at most 36 bytes in.
constexpr std::ptrdiff_t kWideBlockRoom = 52;

VYR_TARGET_AVX2 inline __m256i load_mask256(const std::uint8_t* mask) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
}

// Sixteen units at a time: all ASCII, all three-byte, or anything else through the compaction
// of four code points at a time. Four-byte units take the SSSE3 path (text with them is rarely
// long).
template <class Unit>
VYR_TARGET_AVX2 char* encode_avx2(const Unit* units, std::size_t count, char* out) noexcept {
  if constexpr (sizeof(Unit) == 4) {
    return encode_ssse3(units, count, out);
  } else {
    char* const limit = out + count * kMaxUtf8PerUnit<Unit>;
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    while (count - i >= 16 && limit - out >= kWideBlockRoom) {
      __m256i block;
      if constexpr (sizeof(Unit) == 1) {
        if (count - i >= 32) {
          const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
          if (_mm256_movemask_epi8(bytes) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
            out += 32;
            i += 32;
            continue;
          }
        }
        block = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i)));
      } else {
        block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(units + i));
      }
      i += 16;
      const __m256i ascii_lanes = _mm256_cmpeq_epi16(
          _mm256_and_si256(block, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
      if (_mm256_movemask_epi8(ascii_lanes) == -1) {
        // packus works per 128-bit lane: the eight bytes of each lane are quadwords 0 and 2.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(block, block), 0b1000);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
        out += 16;
        continue;
      }
      const __m256i below_800_lanes = _mm256_cmpeq_epi16(
          _mm256_and_si256(block, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
      if (_mm256_movemask_epi8(below_800_lanes) == 0) {
        const __m256i low6 = _mm256_set1_epi16(0x3F);
        const __m256i continuation = _mm256_set1_epi16(0x80);
        const __m256i first =
            _mm256_or_si256(_mm256_srli_epi16(block, 12), _mm256_set1_epi16(0xE0));
        const __m256i second =
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(block, 6), low6), continuation);
        const __m256i third = _mm256_or_si256(_mm256_and_si256(block, low6), continuation);
        const __m256i pairs = _mm256_or_si256(first, _mm256_slli_epi16(second, 8));
        const __m256i thirds = _mm256_packus_epi16(third, third);
        const __m256i lo = _mm256_or_si256(
            _mm256_shuffle_epi8(pairs, load_mask256(kThreeByteMasks.lo_pairs.data())),
            _mm256_shuffle_epi8(thirds, load_mask256(kThreeByteMasks.lo_thirds.data())));
        const __m256i hi = _mm256_or_si256(
            _mm256_shuffle_epi8(pairs, load_mask256(kThreeByteMasks.hi_pairs.data())),
            _mm256_shuffle_epi8(thirds, load_mask256(kThreeByteMasks.hi_thirds.data())));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(lo, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 40), _mm256_extracti128_si256(hi, 1));
        out += 48;
        continue;
      }
      // Mixed: both halves spelled at once, then compacted four code points at a time.
      const __m256i low6 = _mm256_set1_epi16(0x3F);
      const __m256i bit6 = _mm256_set1_epi16(0x40);
      const __m256i last = _mm256_or_si256(
          _mm256_and_si256(block, _mm256_or_si256(low6, _mm256_and_si256(ascii_lanes, bit6))),
          _mm256_andnot_si256(ascii_lanes, _mm256_set1_epi16(0x80)));
      const __m256i middle = _mm256_or_si256(
          _mm256_and_si256(_mm256_srli_epi16(block, 6), low6),
          _mm256_or_si256(_mm256_set1_epi16(0x80), _mm256_and_si256(below_800_lanes, bit6)));
      const __m256i first = _mm256_or_si256(_mm256_srli_epi16(block, 12), _mm256_set1_epi16(0xE0));
      const __m256i pairs = _mm256_or_si256(middle, _mm256_slli_epi16(last, 8));
      const __m256i firsts = _mm256_packus_epi16(first, first);
      const __m256i low_spelled = _mm256_unpacklo_epi64(pairs, firsts);
      const __m256i high_spelled = _mm256_unpackhi_epi64(pairs, _mm256_srli_si256(firsts, 4));
      const auto bits = static_cast<unsigned>(
          _mm256_movemask_epi8(_mm256_packs_epi16(ascii_lanes, below_800_lanes)));
      const HalfIndexes low = half_indexes(bits & 0xFFFF);
      const HalfIndexes high = half_indexes(bits >> 16);
      out = compact4(_mm256_castsi256_si128(low_spelled), low.first, out);
      out = compact4(_mm256_castsi256_si128(high_spelled), low.second, out);
      out = compact4(_mm256_extracti128_si256(low_spelled, 1), high.first, out);
      out = compact4(_mm256_extracti128_si256(high_spelled, 1), high.second, out);
    }
    // Clean upper halves: the compiler does not add this under a target attribute, and legacy
    // SSE code after it (OpenSSL's SHA-256, the SSSE3 tail) would otherwise run at a fraction of
    // its speed until the next one.
    _mm256_zeroupper();
    return encode_ssse3(units + i, count - i, out);
  }
}

#endif  // VYR_UTF8_X86

#if VYR_UTF8_X86
// Chosen when the library is loaded, not by the first caller: that caller may be any thread, and a
// fork while it holds a function-local static's guard would leave the child waiting on it for
// good. Read before then (by another library's initialiser), it is the scalar encoder.
const Utf8Encoder g_fastest = [] {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Utf8Encoder::avx2;
  if (__builtin_cpu_supports("ssse3")) return Utf8Encoder::ssse3;
  return Utf8Encoder::scalar;
}();
#endif

Utf8Encoder fastest() noexcept {
#if VYR_UTF8_X86
  return g_fastest;
#else
  return Utf8Encoder::scalar;
#endif
}

template <class Unit>
char* run(Utf8Encoder encoder, const Unit* units, std::size_t count, char* out) noexcept {
#if VYR_UTF8_X86
  if (encoder == Utf8Encoder::avx2) return encode_avx2(units, count, out);
  if (encoder == Utf8Encoder::ssse3) return encode_ssse3(units, count, out);
#endif
  (void)encoder;
  return encode_scalar(units, count, out);
}

template <class Unit>
char* run_if_available(Utf8Encoder encoder, const Unit* units, std::size_t count,
                       char* out) noexcept {
  return run(available(encoder) ? encoder : Utf8Encoder::scalar, units, count, out);
}

}  // namespace

std::size_t utf8_size(const std::uint8_t* units, std::size_t count) noexcept {
  std::size_t size = count;
  std::size_t i = 0;
  for (; count - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, units + i, sizeof word);
    size += static_cast<std::size_t>(std::popcount(word & kNonAsciiBits<std::uint8_t>));
  }
  for (; i < count; ++i) size += units[i] >= 0x80;
  return size;
}

std::size_t utf8_size(const std::uint16_t* units, std::size_t count) noexcept {
  std::size_t size = count;
  for (std::size_t i = 0; i < count; ++i) size += (units[i] >= 0x80) + (units[i] >= 0x800);
  return size;
}

std::size_t utf8_size(const std::uint32_t* units, std::size_t count) noexcept {
  std::size_t size = count;
  for (std::size_t i = 0; i < count; ++i) {
    size += (units[i] >= 0x80) + (units[i] >= 0x800) + (units[i] >= 0x10000);
  }
  return size;
}

char* encode_utf8(const std::uint8_t* units, std::size_t count, char* out) noexcept {
  return run(fastest(), units, count, out);
}

char* encode_utf8(const std::uint16_t* units, std::size_t count, char* out) noexcept {
  return run(fastest(), units, count, out);
}

char* encode_utf8(const std::uint32_t* units, std::size_t count, char* out) noexcept {
  return run(fastest(), units, count, out);
}

bool available(Utf8Encoder encoder) noexcept {
  switch (encoder) {
    case Utf8Encoder::scalar:
      return true;
    case Utf8Encoder::ssse3:
      return fastest() != Utf8Encoder::scalar;
    case Utf8Encoder::avx2:
      return fastest() == Utf8Encoder::avx2;
  }
  return false;
}

char* encode_utf8(Utf8Encoder encoder, const std::uint8_t* units, std::size_t count,
                  char* out) noexcept {
  return run_if_available(encoder, units, count, out);
}

char* encode_utf8(Utf8Encoder encoder, const std::uint16_t* units, std::size_t count,
                  char* out) noexcept {
  return run_if_available(encoder, units, count, out);
}

char* encode_utf8(Utf8Encoder encoder, const std::uint32_t* units, std::size_t count,
                  char* out) noexcept {
  return run_if_available(encoder, units, count, out);
}

}  // namespace vyr::text
