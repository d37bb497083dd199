#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "vyr/base64.h"
#include "vyr/errors.h"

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

// Values taken from base64.b64decode (the Python tests compare many more with it directly).
TEST(Base64, LenientDecoding) {
  EXPECT_EQ(vyr::base64::decode("Zm9v\nYmFy"), "foobar");
  EXPECT_EQ(vyr::base64::decode("Zm!9v*"), "foo");
  EXPECT_EQ(vyr::base64::decode("Zg==Zm9v"), "f");    // padding ends the input
  EXPECT_EQ(vyr::base64::decode("abc=d="), "i\xb7");  // "=" after three characters ends it
  EXPECT_EQ(vyr::base64::decode("ab=x="), "i\xbc");   // one "=" after two does not
  EXPECT_EQ(vyr::base64::decode("=Zm9v"), "foo");     // a leading "=" is dropped
}

TEST(Base64, DecodingFailures) {
  const std::pair<std::string, std::string> cases[] = {
      {"Zm9", "Incorrect padding"},
      {"ab=c", "Incorrect padding"},
      {"Zm9vY",
       "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a "
       "multiple of 4"},
      {"Zm9v\xc3\xa9", "string argument should contain only ASCII characters"},
  };
  for (const auto& [text, message] : cases) {
    try {
      vyr::base64::decode(text);
      ADD_FAILURE() << text;
    } catch (const vyr::Error& error) {
      EXPECT_EQ(error.kind(), vyr::ErrorKind::value);
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

// The decoded bytes, or the failure's text.
std::string outcome(std::string_view text, vyr::base64::Kernel kernel) {
  try {
    return "ok:" + vyr::base64::decode(text, kernel);
  } catch (const vyr::Error& error) {
    return std::string("error:") + error.what();
  }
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

// Lenient texts: alphabet runs long enough for the vector steps, broken by what the rules drop,
// stop at or refuse ("=", white space, other ASCII, bytes beyond ASCII), at random places.
TEST(Base64, VectorDecodingAgreesWithPortableOnLenientTexts) {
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

// A text decodes the same in parts cut anywhere, the state carried across the cuts.
TEST(Base64, DecoderInPartsMatchesWholeText) {
  std::mt19937 random(20261215);
  const std::string bytes = random_bytes(random, 3000);
  const std::string encoded = vyr::base64::encode(bytes);
  const std::string text =
      encoded.substr(0, 1001) + "\n " + encoded.substr(1001, 1000) + "!" + encoded.substr(2001);
  for (int round = 0; round < 50; ++round) {
    vyr::base64::Decoder decoder;
    std::string out(vyr::base64::decoded_size_bound(text.size()) + 3 * text.size(), '\0');
    auto* at = reinterpret_cast<std::uint8_t*>(out.data());
    std::optional<vyr::Failure> failure;
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t part = std::min<std::size_t>(random() % 300, text.size() - start);
      at += decoder.update(std::string_view(text).substr(start, part), at, failure);
      ASSERT_FALSE(failure);
      start += part;
    }
    ASSERT_FALSE(decoder.finish());
    out.resize(static_cast<std::size_t>(at - reinterpret_cast<std::uint8_t*>(out.data())));
    EXPECT_EQ(out, bytes);
  }
}

}  // namespace
