// Key files and fingerprints, with OpenSSL as the second opinion.
#include "signature/key_files.h"

#include <string>

#include <gtest/gtest.h>

#include "signature/openssl_fixture.h"

namespace qdb {
namespace {

std::string Text(const std::string& path) {
  const testing::Bytes bytes = testing::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(KeyFingerprint, MatchesOpensslDigestOfPublicKeyDer) {
  const std::string folder = testing::ScratchFolder();
  const testing::TestKey key = testing::MakeOpensslKey(folder);
  ASSERT_EQ(testing::Run("openssl pkey -pubin -in " + key.publicPem +
                         " -outform DER | sha256sum | cut -c1-64 >" + folder + "/sum"),
            0);
  const std::string expected = Text(folder + "/sum").substr(0, 64);

  DsaKeyBytes publicKey;
  ASSERT_TRUE(LoadPublicKey(Text(key.publicPem), &publicKey));
  EXPECT_EQ(KeyFingerprint(publicKey.view()), expected);
  CryptoPP::DSA::PrivateKey privateKey;
  ASSERT_TRUE(LoadPrivateKey(Text(key.privatePem), &privateKey));
  EXPECT_EQ(KeyFingerprint(PublicHalf(privateKey).view()), expected);
}

}  // namespace
}  // namespace qdb
