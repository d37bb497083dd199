#include <benchmark/benchmark.h>

#include <string>

#include "vyr/digest.h"

namespace {

void BM_Sha256Hex(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(vyr::sha256_hex(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Hex)->Arg(10)->Arg(64)->Arg(1000)->Arg(16 * 1024)->Arg(1000000);

}  // namespace
