#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vyr/digest.h"
#include "vyr/utf8_encoder.h"

namespace {

void BM_Sha256Hex(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(vyr::sha256_hex(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Hex)
    ->Arg(10)
    ->Arg(64)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(16 * 1024)
    ->Arg(1000000)
    ->Arg(3000000);

// Two-byte units as a str of Chinese holds them: all CJK (range(1) == 0), or a realistic mix of
// CJK with ASCII words, digits and punctuation (range(1) == 1).
std::vector<std::uint16_t> ucs2_text(std::size_t length, bool mixed) {
  const std::u16string cjk = u"中文密钥用户名称数据加密验证";
  const std::u16string mix = u"用户 admin 的密钥: 42, 已验证 (ok). ";
  const std::u16string& pattern = mixed ? mix : cjk;
  std::vector<std::uint16_t> units(length);
  for (std::size_t i = 0; i < length; ++i) units[i] = pattern[i % pattern.size()];
  return units;
}

// The UTF-8 encoder alone, by implementation (range(2): 0 scalar, 1 SSSE3, 2 AVX2); the rate is
// of code units.
void BM_EncodeUtf8Ucs2(benchmark::State& state) {
  const auto encoder = static_cast<vyr::text::Utf8Encoder>(state.range(2));
  if (!vyr::text::available(encoder)) {
    state.SkipWithError("this processor lacks the encoder");
    return;
  }
  const auto units = ucs2_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  std::vector<char> out(units.size() * vyr::text::kMaxUtf8PerUnit<std::uint16_t>);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vyr::text::encode_utf8(encoder, units.data(), units.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeUtf8Ucs2)->ArgsProduct({{1000, 1000000}, {0, 1}, {0, 1, 2}});

// SHA-256 of two-byte units' UTF-8, encoded a slice at a time: what sha256_hash of a non-ASCII
// str costs without the interpreter. Compare BM_Sha256Hex at the same number of UTF-8 bytes
// (three per CJK character) for the bare digest.
void BM_Sha256Utf8Ucs2(benchmark::State& state) {
  const auto units = ucs2_text(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(vyr::sha256_utf8(units.data(), units.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Utf8Ucs2)->ArgsProduct({{10, 64, 1000, 1000000}, {0, 1}});

// The bare digest of a text of each byte size listed in VYR_BENCH_DIGEST_SIZES (comma-separated):
// the limit a call hashing that much text is compared with (bench/python/targets.py).
const bool kSizesRegistered = [] {
  const char* listed = std::getenv("VYR_BENCH_DIGEST_SIZES");
  std::string_view sizes = listed != nullptr ? listed : "";
  while (!sizes.empty()) {
    const std::size_t comma = sizes.find(',');
    const std::string item(sizes.substr(0, comma));
    sizes.remove_prefix(comma == std::string_view::npos ? sizes.size() : comma + 1);
    if (item.empty()) continue;
    benchmark::RegisterBenchmark("BM_Sha256HexAt", BM_Sha256Hex)->Arg(std::atol(item.c_str()));
  }
  return true;
}();

}  // namespace
