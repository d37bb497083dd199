// The constant-time proof, run under valgrind's memcheck: every operation on a secret runs with
// the secret's bytes marked undefined, so that memcheck reports any conditional jump or memory
// index that depends on them. What the caller is told (equal or not, a valid key or not, good or
// bad padding) may depend on the secret: it is marked defined before it is checked.
//
//   valgrind --error-exitcode=2 vyr_constant_time            no report: the operations are clean
//   valgrind vyr_constant_time control-branch | control-index
//
// The two controls run a comparison that stops at the first differing byte and a decode through
// a table, which memcheck must report: the proof is shown to see what it looks for.
#include <valgrind/memcheck.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "vyr/aes_cbc.h"
#include "vyr/key_n.h"
#include "vyr/secret.h"

namespace {

int g_failures = 0;

void expect(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
  }
}

template <class T>
void secret(const T* data, std::size_t count) {
  VALGRIND_MAKE_MEM_UNDEFINED(data, count * sizeof(T));
}

template <class T>
T revealed(T value) {
  VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
  return value;
}

// Two texts of every width, equal and differing at the first, a middle and the last unit.
template <class Left, class Right>
void check_comparison(const char* what) {
  constexpr std::size_t kCount = 64;
  for (std::size_t differing : {kCount, std::size_t{0}, kCount / 2, kCount - 1}) {
    std::array<Left, kCount> left{};
    std::array<Right, kCount> right{};
    for (std::size_t i = 0; i < kCount; ++i) {
      left[i] = static_cast<Left>('a' + i % 26);
      right[i] = static_cast<Right>(i == differing ? 'A' : 'a' + i % 26);
    }
    secret(left.data(), kCount);
    secret(right.data(), kCount);
    const bool equal = revealed(vyr::equal_in_constant_time(left.data(), right.data(), kCount));
    expect(equal == (differing == kCount), what);
  }
}

void check_comparisons() {
  check_comparison<std::uint8_t, std::uint8_t>("comparison, one-byte units");
  check_comparison<std::uint16_t, std::uint16_t>("comparison, two-byte units");
  check_comparison<std::uint32_t, std::uint32_t>("comparison, four-byte units");
  check_comparison<std::uint8_t, std::uint32_t>("comparison, mixed widths");
  std::string left(64, 'x');
  std::string right = left;
  secret(left.data(), left.size());
  secret(right.data(), right.size());
  expect(revealed(vyr::equal_in_constant_time(std::string_view(left), right)),
         "comparison of texts");
}

// Every digit in both cases, and texts with one bad character of each kind at each end.
void check_hex_decode() {
  const std::string digits = "0123456789abcdefABCDEF0123456789fedcba9876543210FEDCBA0011223344";
  std::string text = digits;
  secret(text.data(), text.size());
  std::uint8_t key[32];
  const unsigned invalid = revealed(vyr::key_n::decode_digits(text.data(), text.size(), key));
  expect(invalid == 0, "hex decode accepts digits");
  VALGRIND_MAKE_MEM_DEFINED(key, sizeof key);
  expect(key[0] == 0x01 && key[5] == 0xab && key[10] == 0xef && key[24] == 0xfe && key[31] == 0x44,
         "hex decode values");
  for (const char bad : {'/', ':', '@', 'G', '`', 'g', ' ', '\x80', '\xff'}) {
    for (const std::size_t at : {std::size_t{0}, std::size_t{63}}) {
      std::string refused = digits;
      refused[at] = bad;
      secret(refused.data(), refused.size());
      expect(revealed(vyr::key_n::decode_digits(refused.data(), refused.size(), key)) != 0,
             "hex decode refuses a non-digit");
    }
  }
}

// Every good padding, and bad ones: a zero or too large last byte, one wrong byte inside.
void check_padding() {
  for (unsigned size = 1; size <= 16; ++size) {
    std::array<std::uint8_t, 16> block{};
    block.fill(0x5a);
    for (unsigned i = 16 - size; i < 16; ++i) block[i] = static_cast<std::uint8_t>(size);
    secret(block.data(), block.size());
    const vyr::aes::Padding padding = vyr::aes::check_padding(block.data());
    expect(revealed(padding.bad) == 0 && revealed(padding.size) == size, "good padding");
    if (size > 1) {
      block[16 - size] ^= 1;
      secret(block.data(), block.size());
      expect(revealed(vyr::aes::check_padding(block.data()).bad) == 1, "one wrong padding byte");
    }
  }
  for (const std::uint8_t last : {0, 17, 255}) {
    std::array<std::uint8_t, 16> block{};
    block.fill(last);
    secret(block.data(), block.size());
    expect(revealed(vyr::aes::check_padding(block.data()).bad) == 1, "padding byte out of range");
  }
}

// The controls: the variable-time forms memcheck must report.
[[gnu::noinline]] bool early_exit_equal(const std::uint8_t* left, const std::uint8_t* right,
                                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) return false;
  }
  return true;
}

[[gnu::noinline]] unsigned table_decode(const char* digits, std::size_t count) {
  static const auto kTable = [] {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::uint8_t>(i);
    for (int i = 0; i < 6; ++i) table['a' + i] = static_cast<std::uint8_t>(10 + i);
    return table;
  }();
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += kTable[static_cast<unsigned char>(digits[i])];
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "control-branch") {
    std::array<std::uint8_t, 32> left{};
    std::array<std::uint8_t, 32> right{};
    secret(left.data(), left.size());
    return revealed(early_exit_equal(left.data(), right.data(), left.size())) ? 0 : 1;
  }
  if (mode == "control-index") {
    std::string text(64, 'a');
    secret(text.data(), text.size());
    return static_cast<int>(revealed(table_decode(text.data(), text.size())) & 1);
  }
  if (!mode.empty()) {
    std::fprintf(stderr, "usage: %s [control-branch | control-index]\n", argv[0]);
    return 2;
  }
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "run under valgrind's memcheck: the proof is its report\n");
    return 2;
  }
  check_comparisons();
  check_hex_decode();
  check_padding();
  std::printf("%d checks failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
