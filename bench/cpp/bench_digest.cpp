#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "vyr/digest.h"

namespace {

void BM_Sha256Hex(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(vyr::sha256_hex(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Hex)->Arg(10)->Arg(64)->Arg(1000)->Arg(16 * 1024)->Arg(1000000);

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
