/*
 * Checks the MD5 code against the RFC's digests and, on random messages, against OpenSSL, both in
 * one call and in pieces. The comparisons are made on lowercase hex text. The random generators
 * have fixed seeds, so a failing message can be made again.
 */
#include "signature/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qdb {
namespace {

// Two digits and the terminating null fill pair exactly; %02x keeps a leading zero.
std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::string Md5Hex(const std::string& message) {
  uint8_t digest[kDigestSize];
  Md5Digest(digest, reinterpret_cast<const uint8_t*>(message.data()),
            static_cast<uint32_t>(message.size()));
  return Hex(digest, kDigestSize);
}

std::string OpensslMd5Hex(const std::vector<uint8_t>& message) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(message.data(), message.size(), digest, &size, EVP_md5(), nullptr);
  return Hex(digest, size);
}

// The 62-character message leaves no room for the 8-byte count in its block, so the padding spills
// into a second; the 80-digit one is itself longer than a block.
TEST(Md5, MatchesTheRfc1321TestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) EXPECT_EQ(Md5Hex(c.message), c.digest) << c.message;
}

TEST(Md5, MatchesOpensslForEveryLengthUpTo300) {
  std::mt19937 random(1321);
  // Takes in both sides of the padding edge: 55 bytes pad to one block, 56 to two.
  for (uint32_t length = 0; length <= 300; ++length) {
    std::vector<uint8_t> message(length);
    for (auto& byte : message) byte = static_cast<uint8_t>(random());
    uint8_t digest[kDigestSize];
    Md5Digest(digest, message.data(), length);
    ASSERT_EQ(Hex(digest, kDigestSize), OpensslMd5Hex(message)) << length;
  }
}

TEST(Md5, PiecewiseFeedsGiveTheOneShotDigest) {
  std::mt19937 random(64);
  std::vector<uint8_t> message(1000);
  for (auto& byte : message) byte = static_cast<uint8_t>(random());
  const std::string expected = OpensslMd5Hex(message);
  // The sizes go byte by byte, match a block, miss it by one either way, and nearly make two. The
  // last piece is cut short: with 63, fifteen pieces make 945 bytes and 55 remain.
  for (uint32_t piece : {1u, 63u, 64u, 65u, 127u}) {
    Md5Context context;
    Md5Init(&context);
    for (size_t at = 0; at < message.size(); at += piece) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, message.size() - at));
      Md5Update(&context, message.data() + at, static_cast<int32_t>(n));
    }
    uint8_t digest[kDigestSize];
    Md5Final(&context, digest);
    EXPECT_EQ(Hex(digest, kDigestSize), expected) << "pieces of " << piece;
  }
}

TEST(Md5, NonPositiveLengthsTakeInNothing) {
  const uint8_t bytes[4] = {1, 2, 3, 4};
  Md5Context context;
  Md5Init(&context);
  // Taken as unsigned, -1 would mean 4294967295 bytes, far past the end of this array.
  Md5Update(&context, bytes, -1);
  Md5Update(&context, bytes, INT32_MIN);
  Md5Update(&context, bytes, 0);
  uint8_t digest[kDigestSize];
  Md5Final(&context, digest);
  EXPECT_EQ(Hex(digest, kDigestSize), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace qdb
