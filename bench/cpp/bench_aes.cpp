/*
 * Measures the throughput of the AES-CBC, base64 and key-N layers with Google Benchmark, giving
 * each function its input sizes through range(0). Inputs are runs of 'x' built before the timed
 * loop. Each decryption case encrypts or encodes its input once beforehand, so only the inverse
 * step is timed. Every rate is counted in plaintext bytes, so encryption and decryption of one
 * size compare directly. The *_to cases write into buffers sized once by the library's size
 * helpers.
 */
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "vyr/aes_cbc.h"
#include "vyr/base64.h"
#include "vyr/digest.h"
#include "vyr/key_n.h"

namespace {

// The function-local static computes the digest once, on the first call, so the timed loops never
// pay for it.
const std::string& key_text() {
  static const std::string key = vyr::sha256_hex("bench key");
  return key;
}

void BM_AesCbcEncrypt(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  // A 32-byte key selects AES-256. The key and IV stay fixed because only speed is measured.
  const vyr::aes::Iv iv{};
  const std::uint8_t key[32] = {};
  for (auto _ : state) benchmark::DoNotOptimize(vyr::aes::cbc_encrypt(key, iv, input));
  // Counts plaintext bytes, although the output is padded: at 10 bytes, ciphertext_size(10) = (0 +
  // 1) * 16 = 16.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesCbcEncrypt)->Arg(10)->Arg(1000)->Arg(16 * 1024)->Arg(1000000);

void BM_AesCbcDecrypt(benchmark::State& state) {
  const vyr::aes::Iv iv{};
  const std::uint8_t key[32] = {};
  // Built before the loop; at 1000 bytes the ciphertext is (62 + 1) * 16 = 1008 bytes.
  const std::string input =
      vyr::aes::cbc_encrypt(key, iv, std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(vyr::aes::cbc_decrypt(key, iv, input));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AesCbcDecrypt)->Arg(10)->Arg(1000)->Arg(16 * 1024)->Arg(1000000);

// Base64 with the kernel the processor runs (the vector one where it has AVX2) and with the
// portable one, for the distance between them.
void BM_Base64Encode(benchmark::State& state, vyr::base64::Kernel kernel) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  // Sized once before the loop, because encode_to writes exactly encoded_size characters: 1008
  // bytes give (1010 / 3) * 4 = 1344.
  std::string out(vyr::base64::encoded_size(input.size()), '\0');
  for (auto _ : state) {
    vyr::base64::encode_to(reinterpret_cast<const std::uint8_t*>(input.data()), input.size(),
                           out.data(), kernel);
    // encode_to returns nothing, so DoNotOptimize on the buffer keeps its writes from being
    // dropped.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_Base64Encode, best, vyr::base64::Kernel::best)
    ->Arg(16)
    ->Arg(1008)
    ->Arg(1000000);
// The portable kernel runs only at the largest size, for its distance from Kernel::best.
BENCHMARK_CAPTURE(BM_Base64Encode, portable, vyr::base64::Kernel::portable)->Arg(1000000);

void BM_Base64Decode(benchmark::State& state, vyr::base64::Kernel kernel) {
  const std::string input =
      vyr::base64::encode(std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  // For 16 bytes the text is 24 characters, and the bound is 24 / 4 * 3 + 3 = 21 bytes.
  std::string out(vyr::base64::decoded_size_bound(input.size()), '\0');
  for (auto _ : state) {
    // A fresh Decoder each iteration, because it carries its group position, padding and canonical
    // flag from one update to the next.
    vyr::base64::Decoder decoder(kernel);
    benchmark::DoNotOptimize(decoder.update(input, reinterpret_cast<std::uint8_t*>(out.data())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_Base64Decode, best, vyr::base64::Kernel::best)
    ->Arg(16)
    ->Arg(1008)
    ->Arg(1000000);
BENCHMARK_CAPTURE(BM_Base64Decode, portable, vyr::base64::Kernel::portable)->Arg(1000000);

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

// The paths the module runs, into buffers made once: encryption of text into its ciphertext text,
// decryption of that text into the plaintext's room (base64, AES and the ASCII check in slices).
// Their limits are what a call of the module can approach.
void BM_KeyNEncryptTo(benchmark::State& state) {
  const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
  // Sized once so that encrypt_to writes in place without allocating inside the loop.
  std::string out(vyr::key_n::ciphertext_text_size(input.size()), '\0');
  for (auto _ : state) {
    vyr::key_n::encrypt_to(input, key_text(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyNEncryptTo)->Arg(10)->Arg(1000000);

void BM_KeyNDecryptTo(benchmark::State& state) {
  const std::string input =
      vyr::key_n::encrypt(std::string(static_cast<std::size_t>(state.range(0)), 'x'), key_text());
  // The plaintext bound is taken from the ciphertext text's length, not from range(0).
  std::string out(vyr::key_n::plaintext_size_bound(input.size()), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vyr::key_n::decrypt_to(input, key_text(), reinterpret_cast<std::uint8_t*>(out.data())));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_KeyNDecryptTo)->Arg(10)->Arg(1000000);

}  // namespace
