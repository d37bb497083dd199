#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vectors.h"
#include "vyr/aes_cbc.h"
#include "vyr/errors.h"
#include "vyr/key_n.h"

namespace {

std::string bytes_of(const std::string& hex) { return vyr::key_n::decode_hex(hex); }

vyr::aes::Key key_of(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

vyr::aes::Iv iv_of(const std::string& bytes) {
  vyr::aes::Iv iv{};
  std::copy(bytes.begin(), bytes.end(), iv.begin());
  return iv;
}

// The public vectors are four whole blocks without padding; our ciphertext is theirs followed by
// one block of padding, and decrypting theirs with that block appended gives their plaintext.
TEST(AesCbc, PublicVectors) {
  const auto data = vyr::testing::load_vectors("aes_cbc.json");
  ASSERT_EQ(data["vectors"].size(), 3u);
  for (const auto& vector : data["vectors"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    const std::string key = bytes_of(vector["key"]);
    const vyr::aes::Iv iv = iv_of(bytes_of(vector["iv"]));
    const std::string plaintext = bytes_of(vector["plaintext"]);
    const std::string expected = bytes_of(vector["ciphertext"]);

    const std::string ciphertext = vyr::aes::cbc_encrypt(key_of(key), iv, plaintext);
    ASSERT_EQ(ciphertext.size(), expected.size() + vyr::aes::kBlockSize);
    EXPECT_EQ(ciphertext.substr(0, expected.size()), expected);

    const std::string padding_block = ciphertext.substr(expected.size());
    EXPECT_EQ(vyr::aes::cbc_decrypt(key_of(key), iv, expected + padding_block), plaintext);
  }
}

TEST(AesCbc, PaddingAddsOneToSixteenBytes) {
  const std::string key(32, 'k');
  const vyr::aes::Iv iv{};
  for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u}) {
    const std::string plaintext(size, 'p');
    const std::string ciphertext = vyr::aes::cbc_encrypt(key_of(key), iv, plaintext);
    EXPECT_EQ(ciphertext.size(), vyr::aes::ciphertext_size(size));
    EXPECT_EQ(ciphertext.size(), (size / 16 + 1) * 16);
    EXPECT_EQ(vyr::aes::cbc_decrypt(key_of(key), iv, ciphertext), plaintext);
  }
}

TEST(AesCbc, StepwiseEncryptionMatchesOneShot) {
  const std::string key(32, 'k');
  const vyr::aes::Iv iv{};
  const std::string plaintext(100, 'p');
  std::string out(plaintext.size() + 2 * vyr::aes::kBlockSize, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t written = 0;
  {
    vyr::aes::CbcEncryptor encryptor(key_of(key), iv);
    written += encryptor.update(std::string_view(plaintext).substr(0, 48), bytes);
    EXPECT_EQ(written, 48u);
    written += encryptor.update(std::string_view(plaintext).substr(48), bytes + written);
    written += encryptor.finish(bytes + written);
  }
  out.resize(written);
  EXPECT_EQ(out, vyr::aes::cbc_encrypt(key_of(key), iv, plaintext));
}

void expect_value_error(const std::function<void()>& body, const std::string& message) {
  try {
    body();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const vyr::Error& error) {
    EXPECT_EQ(error.kind(), vyr::ErrorKind::value);
    EXPECT_EQ(std::string(error.what()), message);
  }
}

TEST(AesCbc, Failures) {
  const std::string key(32, 'k');
  const vyr::aes::Iv iv{};
  const std::string ciphertext = vyr::aes::cbc_encrypt(key_of(key), iv, "secret");
  expect_value_error([&] { vyr::aes::cbc_encrypt(key_of(std::string(31, 'k')), iv, "x"); },
                     "Invalid key size (248) for AES.");
  expect_value_error([&] { vyr::aes::cbc_decrypt(key_of(key), iv, ciphertext.substr(0, 15)); },
                     "The length of the provided data is not a multiple of the block length.");
  expect_value_error([&] { vyr::aes::cbc_decrypt(key_of(key), iv, ""); }, "Invalid padding bytes.");
  // A wrong key leaves the last block's padding wrong (this key and text are known to).
  expect_value_error([&] { vyr::aes::cbc_decrypt(key_of(std::string(32, 'x')), iv, ciphertext); },
                     "Invalid padding bytes.");
  // A failure leaves nothing behind for the next operation on the thread.
  EXPECT_EQ(vyr::aes::cbc_decrypt(key_of(key), iv, ciphertext), "secret");
}

TEST(AesCbc, ThreadsShareNothing) {
  const std::string key(32, 'k');
  const vyr::aes::Iv iv{};
  const std::string plaintext(1000, 'p');
  const std::string expected = vyr::aes::cbc_encrypt(key_of(key), iv, plaintext);
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const std::string ciphertext = vyr::aes::cbc_encrypt(key_of(key), iv, plaintext);
        mismatches[t] += ciphertext != expected;
        mismatches[t] += vyr::aes::cbc_decrypt(key_of(key), iv, ciphertext) != plaintext;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

// The key-N cipher on top: key text rules and the ciphertext text.
TEST(KeyN, KeyTextRules) {
  const std::string key(64, 'a');
  const std::string ciphertext = vyr::key_n::encrypt("", key);
  EXPECT_EQ(ciphertext.size(), 24u);
  EXPECT_EQ(ciphertext.substr(22), "==");
  EXPECT_EQ(vyr::key_n::decrypt(ciphertext, std::string(64, 'A')), "");
  expect_value_error([] { vyr::key_n::encrypt("x", std::string(63, 'a')); },
                     "密钥长度必须是64位十六进制字符串");
}

// A key text is 64 hexadecimal digits and nothing else: white space is not skipped (it would leave
// 16 or 24 bytes and a weaker AES), and the first character that is no digit is named, for a
// binding to hand the text to bytes.fromhex, which words the failure.
TEST(KeyN, KeyTextIsExactlySixtyFourDigits) {
  struct Case {
    std::string key;
    std::size_t position;
  };
  const std::vector<Case> cases = {
      {std::string(32, 'a') + std::string(16, 'b') + std::string(16, ' '), 48},
      {"ab" + std::string(62, ' '), 2},
      {std::string(16, ' ') + std::string(48, '0'), 0},   // skipped, an AES-192 key would remain
      {std::string(32, '\t') + std::string(32, '0'), 0},  // skipped, an AES-128 key would remain
      {std::string(63, '0') + " ", 63},
      {std::string(63, '0') + "g", 63},
      {std::string(62, 'a') + "\xc3\xa9" + "0", 62},  // 64 code points, one beyond ASCII
      {std::string(33, 'F') + "-" + std::string(30, 'f'), 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string message = "no hexadecimal digit at position " + std::to_string(c.position);
    const auto expect_key_digits = [&](const std::function<void()>& body) {
      try {
        body();
        ADD_FAILURE() << "no error";
      } catch (const vyr::Error& error) {
        EXPECT_EQ(error.kind(), vyr::ErrorKind::value);
        EXPECT_EQ(error.what(), message);
        EXPECT_EQ(error.operation().kind, vyr::Operation::Kind::key_digits);
        EXPECT_EQ(error.operation().number, static_cast<std::int64_t>(c.position));
      }
    };
    expect_key_digits([&] { vyr::key_n::encrypt("x", c.key); });
    expect_key_digits([&] { vyr::key_n::decrypt("3U17QQntNeKrT8+CDzR3JA==", c.key); });
  }
  // Either case, mixed.
  const std::string mixed = std::string(32, 'a') + std::string(32, 'A');
  EXPECT_EQ(vyr::key_n::decrypt(vyr::key_n::encrypt("x", mixed), std::string(64, 'a')), "x");
}

// The constant-time forms against the rules written plainly: every last byte with and without a
// wrong byte before it, every byte value as either digit of a pair.
TEST(AesCbc, PaddingCheckFollowsTheRule) {
  for (unsigned last = 0; last < 256; ++last) {
    for (int wrong = -1; wrong < 15; ++wrong) {
      std::array<std::uint8_t, 16> block;
      block.fill(static_cast<std::uint8_t>(last));
      if (wrong >= 0) block[static_cast<std::size_t>(wrong)] ^= 1;
      const bool good =
          last >= 1 && last <= 16 && (wrong < 0 || wrong < 16 - static_cast<int>(last));
      const vyr::aes::Padding padding = vyr::aes::check_padding(block.data());
      EXPECT_EQ(padding.bad == 0, good) << last << " " << wrong;
      if (good) {
        EXPECT_EQ(padding.size, last);
      }
    }
  }
}

// Every byte value at every place of a text decoded eight digits at a time, and of one decoded
// two at a time.
TEST(KeyN, DigitsDecodeAsFromhex) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (const std::size_t size : {std::size_t{2}, std::size_t{18}}) {
    for (std::size_t at = 0; at < size; ++at) {
      for (unsigned byte = 0; byte < 256; ++byte) {
        std::string text(size, '7');
        text[at] = static_cast<char>(byte);
        const bool digit = digits.find(text[at]) != std::string::npos;
        std::uint8_t out[9] = {};
        const unsigned invalid = vyr::key_n::decode_digits(text.data(), text.size(), out);
        ASSERT_EQ(invalid == 0, digit) << size << " " << at << " " << byte;
        if (!digit) continue;
        for (std::size_t i = 0; i < size / 2; ++i) {
          ASSERT_EQ(out[i], std::stoul(text.substr(2 * i, 2), nullptr, 16)) << at << " " << byte;
        }
      }
    }
  }
}

TEST(KeyN, RandomKeysAreFreshLowerCaseHex) {
  const std::string first(vyr::key_n::random_key().view());
  const std::string second(vyr::key_n::random_key().view());
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first, second);
}

}  // namespace
