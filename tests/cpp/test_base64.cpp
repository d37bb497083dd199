#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "vyr/base64.h"

namespace {

// RFC 4648 section 10.
TEST(Base64, RfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(vyr::base64::encode(plain), encoded);
    EXPECT_EQ(vyr::base64::decode(encoded), plain);
  }
}

TEST(Base64, EveryByteRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  for (std::size_t size = 0; size <= bytes.size(); size += 37) {
    const std::string part = bytes.substr(0, size);
    EXPECT_EQ(vyr::base64::decode(vyr::base64::encode(part)), part);
  }
}

// Only the text encode() writes is decoded; every other text is refused, for the caller's lenient
// decoder to read.
TEST(Base64, RefusesEveryTextButTheCanonical) {
  const char* const refused[] = {
      "Zm9",         // an unfinished group
      "Zm9vY",       // one character past a group
      "Zm9v\nYmFy",  // white space
      "Zm!9v*",      // characters outside the alphabet
      "Zg==Zm9v",    // data after the padding
      "Zm9v====",    // excess padding
      "Zg===",       // excess padding
      "Z===",        // padding after one character
      "=Zm9",        // leading padding
      "Zm=v",        // padding inside a group
      "Zh==",        // unused bits that are not zero
      "Zm9=",        // unused bits that are not zero
      "Zm9v\xc3\xa9",
  };
  for (const char* text : refused) EXPECT_EQ(vyr::base64::decode(text), std::nullopt) << text;
}

// The decoded bytes, or "refused".
std::string outcome(std::string_view text, vyr::base64::Kernel kernel) {
  const std::optional<std::string> bytes = vyr::base64::decode(text, kernel);
  return bytes ? "ok:" + *bytes : "refused";
}

std::string random_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// The vector kernels must agree with the portable ones everywhere; where the processor has none,
// both are the portable code and this only checks it against itself.
TEST(Base64, VectorKernelsAgreeWithPortableOnEveryLength) {
  using vyr::base64::Kernel;
  if (!vyr::base64::has_vector_kernel()) GTEST_LOG_(INFO) << "no vector kernel on this processor";
  std::mt19937 random(20261213);
  for (std::size_t size = 0; size <= 200; ++size) {
    const std::string bytes = random_bytes(random, size);
    const std::string encoded = vyr::base64::encode(bytes, Kernel::best);
    ASSERT_EQ(encoded, vyr::base64::encode(bytes, Kernel::portable)) << size;
    ASSERT_EQ(outcome(encoded, Kernel::best), "ok:" + bytes) << size;
    ASSERT_EQ(outcome(encoded, Kernel::portable), "ok:" + bytes) << size;
  }
}

// Texts with alphabet runs long enough for the vector steps, broken by what is refused ("=", white
// space, other ASCII, bytes beyond ASCII) at random places.
TEST(Base64, VectorDecodingAgreesWithPortableOnDamagedTexts) {
  using vyr::base64::Kernel;
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  static constexpr std::string_view kOthers[] = {"=",  "==",   "\n",   " ",       "!",
                                                 "-_", "\x7f", "\x00", "\xc3\xa9"};
  std::mt19937 random(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int pieces = static_cast<int>(random() % 6);
    for (int piece = 0; piece <= pieces; ++piece) {
      const std::size_t run = random() % 100;
      for (std::size_t i = 0; i < run; ++i) text += kAlphabet[random() % kAlphabet.size()];
      // Mostly dropped characters, so most texts decode and the rules after them run.
      if (random() % 4 != 0) text += kOthers[random() % 4 + 2];
      if (random() % 8 == 0) text += kOthers[random() % std::size(kOthers)];
    }
    // Most texts completed to whole groups, so their bytes are compared, not only a failure.
    if (round % 4 != 0) {
      std::size_t characters = 0;
      for (char c : text) characters += kAlphabet.find(c) != std::string_view::npos;
      text.append((4 - characters % 4) % 4, 'A');
    }
    ASSERT_EQ(outcome(text, Kernel::best), outcome(text, Kernel::portable)) << text;
  }
}

// A text decodes the same in parts cut anywhere, the state carried across the cuts; a text with a
// character out of place is refused however it is cut.
TEST(Base64, DecoderInPartsMatchesWholeText) {
  std::mt19937 random(20261215);
  const std::string bytes = random_bytes(random, 3001);
  const std::string text = vyr::base64::encode(bytes);
  for (int round = 0; round < 50; ++round) {
    vyr::base64::Decoder decoder;
    std::string out(vyr::base64::decoded_size_bound(text.size()) + 3 * text.size(), '\0');
    auto* at = reinterpret_cast<std::uint8_t*>(out.data());
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t part = std::min<std::size_t>(random() % 300, text.size() - start);
      at += decoder.update(std::string_view(text).substr(start, part), at);
      ASSERT_TRUE(decoder.canonical());
      start += part;
    }
    ASSERT_TRUE(decoder.finish());
    out.resize(static_cast<std::size_t>(at - reinterpret_cast<std::uint8_t*>(out.data())));
    EXPECT_EQ(out, bytes);

    std::string damaged = text;
    damaged.insert(random() % (damaged.size() + 1), 1, "=\n!"[random() % 3]);
    vyr::base64::Decoder refusing;
    std::string scratch(vyr::base64::decoded_size_bound(damaged.size()) + 3 * damaged.size(), '\0');
    for (std::size_t start = 0; start < damaged.size();) {
      const std::size_t part = std::min<std::size_t>(random() % 300 + 1, damaged.size() - start);
      refusing.update(std::string_view(damaged).substr(start, part),
                      reinterpret_cast<std::uint8_t*>(scratch.data()));
      start += part;
    }
    EXPECT_FALSE(refusing.finish()) << damaged;
  }
}

}  // namespace
