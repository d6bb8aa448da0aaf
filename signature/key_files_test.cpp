// Key files and fingerprints, with OpenSSL as the second opinion.
#include "signature/key_files.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/openssl_fixture.h"

namespace qdb {
namespace {

// The bytes are copied as they stand, line ends included.
std::string Text(const std::string& path) {
  const testing::Bytes bytes = testing::ReadAll(path);
  return std::string(bytes.begin(), bytes.end());
}

// Reaches the fingerprint by two routes, from the public file and from the public half of the
// private one, so a slip in either loader or in PublicHalf shows as a mismatch with OpenSSL.
TEST(KeyFingerprint, MatchesOpensslDigestOfPublicKeyDer) {
  const std::string folder = testing::ScratchFolder();
  const testing::TestKey key = testing::MakeOpensslKey(folder);
  // sha256sum prints a name column after the digest; cut keeps the 64 hex digits, two for each of
  // 32 bytes.
  ASSERT_EQ(testing::Run("openssl pkey -pubin -in " + key.publicPem +
                         " -outform DER | sha256sum | cut -c1-64 >" + folder + "/sum"),
            0);
  // Drops the newline that cut writes, which would spoil the comparison.
  const std::string expected = Text(folder + "/sum").substr(0, 64);

  DsaKeyBytes publicKey;
  ASSERT_TRUE(LoadPublicKey(Text(key.publicPem), &publicKey));
  EXPECT_EQ(KeyFingerprint(publicKey.view()), expected);
  CryptoPP::DSA::PrivateKey privateKey;
  ASSERT_TRUE(LoadPrivateKey(Text(key.privatePem), &privateKey));
  EXPECT_EQ(KeyFingerprint(PublicHalf(privateKey).view()), expected);
}

// Encrypted keys cross both ways: OpenSSL's PBES2 key is read here, ours is
// read by OpenSSL; a wrong or missing passphrase and another scheme are
// refused with their reason.
TEST(EncryptedPrivateKey, CrossesWithOpenssl) {
  const std::string folder = testing::ScratchFolder();
  const testing::TestKey key = testing::MakeOpensslKey(folder);
  const std::string theirs = folder + "/theirs.pem", des = folder + "/des.pem";
  ASSERT_EQ(testing::Run("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret -in " +
                         key.privatePem + " -out " + theirs),
            0);
  // This file is PBES2 as well, but with triple DES, so it is the cipher's identifier that gets it
  // refused.
  ASSERT_EQ(testing::Run("openssl pkcs8 -topk8 -v2 des3 -passout pass:secret -in " +
                         key.privatePem + " -out " + des),
            0);
  const std::string secret = "secret", wrong = "Secret";
  // passphrase points at the strings above, or is null to load without one; reason is a fragment
  // looked for in the message, not the whole of it.
  struct Case {
    std::string file;
    const std::string* passphrase;
    const char* reason;  // null when it reads
  } cases[] = {{theirs, &secret, nullptr},
               {theirs, &wrong, "wrong passphrase"},
               {theirs, nullptr, "give its passphrase"},
               {des, &secret, "scheme other than PBES2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.passphrase ? " " + *c.passphrase : ""));
    CryptoPP::DSA::PrivateKey privateKey;
    std::string reason;
    const bool read = LoadPrivateKey(Text(c.file), &privateKey, c.passphrase, &reason);
    EXPECT_EQ(read, c.reason == nullptr) << reason;
    if (c.reason) {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    } else {
      // Equal y values show that the decrypted text is the same key, not merely one that parses.
      EXPECT_EQ(PublicHalf(privateKey).y, key.y);
    }
  }

  std::string ours, publicPem;
  GenerateKeyPair(&ours, &publicPem, &secret);
  testing::WriteAll(folder + "/ours.pem", testing::Bytes(ours.begin(), ours.end()));
  EXPECT_EQ(testing::Run("openssl pkey -passin pass:secret -noout -in " + folder + "/ours.pem"), 0);
  // A key written without encryption would pass the check above, as OpenSSL then has no use for
  // the passphrase; failing with another one shows that it is needed.
  EXPECT_NE(testing::Run("openssl pkey -passin pass:other -noout -in " + folder +
                         "/ours.pem 2>/dev/null"),
            0);
}

TEST(KeyShape, OnlyTheUpdatersShapePasses) {
  const std::string folder = testing::ScratchFolder();
  // Parameters, then a key made from them, then its public half; && stops at the first step that
  // fails.
  ASSERT_EQ(testing::Run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048"
                         " -pkeyopt dsa_paramgen_q_bits:224 -out " + folder + "/params.pem && "
                         "openssl genpkey -paramfile " + folder + "/params.pem -out " + folder +
                         "/big.pem && openssl pkey -pubout -in " + folder + "/big.pem -out " +
                         folder + "/big-public.pem"),
            0);
  // Compared whole and for both loaders, so a change to their wording must be made here too.
  const std::string sentence =
      "a DSA key with a 2048-bit p and a 224-bit q; the updater verifies only DSA keys "
      "with a 1024-bit p and a 160-bit q";
  DsaKeyBytes big;
  std::string reason;
  EXPECT_FALSE(LoadPublicKey(Text(folder + "/big-public.pem"), &big, &reason));
  EXPECT_EQ(reason, sentence);
  CryptoPP::DSA::PrivateKey bigPrivate;
  EXPECT_FALSE(LoadPrivateKey(Text(folder + "/big.pem"), &bigPrivate, nullptr, &reason));
  EXPECT_EQ(reason, sentence);
}

}  // namespace
}  // namespace qdb
