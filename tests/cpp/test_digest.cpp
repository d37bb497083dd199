/*
 * Checks the SHA-256 hex helpers. sha256_hex is held against a public vector file whose messages
 * are expanded by a repeat count. digest_text returns nothing for empty text, to_hex writes lower
 * case with the high nibble first, and four threads hashing at once must all agree.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vectors.h"
#include "vyr/digest.h"

namespace {

// Builds the vector's message by repeating its text; reserve sizes the result once for long
// expansions.
std::string repeated(const std::string& text, std::size_t count) {
  std::string out;
  out.reserve(text.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

TEST(Digest, PublicVectors) {
  const auto data = vyr::testing::load_vectors("sha256.json");
  ASSERT_FALSE(data["vectors"].empty());
  for (const auto& vector : data["vectors"]) {
    const std::string message =
        repeated(vector["message"].get<std::string>(), vector["repeat"].get<std::size_t>());
    EXPECT_EQ(vyr::sha256_hex(message), vector["digest"].get<std::string>())
        << "message of " << message.size() << " bytes";
  }
}

// digest_text answers "" for empty input rather than the digest of the empty string, while
// non-empty text gets the plain hex digest.
TEST(Digest, EmptyTextHasNoDigest) {
  EXPECT_EQ(vyr::digest_text(""), "");
  EXPECT_EQ(vyr::digest_text("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, HexIsLowerCaseMostSignificantNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(vyr::to_hex(bytes, sizeof bytes), "000fa5ff");
}

TEST(Digest, ThreadsShareNothing) {
  const std::string expected = vyr::sha256_hex("abc");
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // Each thread writes only its own slot of mismatches, so the counters need no lock.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) mismatches[t] += vyr::sha256_hex("abc") != expected;
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
