#include <benchmark/benchmark.h>

#include <string>

#include "vyr/aes_cbc.h"
#include "vyr/base64.h"
#include "vyr/digest.h"
#include "vyr/key_n.h"

namespace {

const std::string& key_text() {
  static const std::string key = vyr::sha256_hex("bench key");
  return key;
}

void BM_AesCbcEncrypt(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  const vyr::aes::Iv iv{};
  const std::uint8_t key[32] = {};
  for (auto _ : state) benchmark::DoNotOptimize(vyr::aes::cbc_encrypt(key, iv, input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesCbcEncrypt)->Arg(10)->Arg(1000)->Arg(16 * 1024)->Arg(1000000);

void BM_AesCbcDecrypt(benchmark::State& state) {
  const vyr::aes::Iv iv{};
  const std::uint8_t key[32] = {};
  const std::string input =
      vyr::aes::cbc_encrypt(key, iv, std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(vyr::aes::cbc_decrypt(key, iv, input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesCbcDecrypt)->Arg(10)->Arg(1000)->Arg(16 * 1024)->Arg(1000000);

void BM_Base64Encode(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(vyr::base64::encode(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(16)->Arg(1008)->Arg(1000000);

void BM_Base64Decode(benchmark::State& state) {
  const std::string input =
      vyr::base64::encode(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(vyr::base64::decode(input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(16)->Arg(1008)->Arg(1000000);

// The whole key-N cipher: key text decoding, AES and base64, as the module runs it.
void BM_KeyNEncrypt(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(vyr::key_n::encrypt(input, key_text()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyNEncrypt)->Arg(10)->Arg(1000)->Arg(1000000);

void BM_KeyNDecrypt(benchmark::State& state) {
  const std::string input =
      vyr::key_n::encrypt(std::string(static_cast<std::size_t>(state.range(0)), 'x'), key_text());
  for (auto _ : state) benchmark::DoNotOptimize(vyr::key_n::decrypt(input, key_text()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyNDecrypt)->Arg(10)->Arg(1000)->Arg(1000000);

}  // namespace
