#include <gtest/gtest.h>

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

}  // namespace
