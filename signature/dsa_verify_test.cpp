/*
 * Checks DSA verification against independent sources: published NIST vectors, signatures made by
 * OpenSSL, and, where the build provides its signing key, the key compiled into the program. The
 * vector test parses a text file into named values and verifies whenever a result line completes a
 * case. The fixture tests share one OpenSSL key and damage a valid signature or digest in one
 * respect at a time, so that each refusal has a known cause.
 */
#include "signature/dsa_verify.h"

#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "signature/md5.h"
#include "tests/support/openssl_fixture.h"

namespace qdb {
namespace {

using testing::Bytes;

// Reads two digits per byte and ignores an odd last digit, so a caller with an odd count must add
// a leading zero first.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Left-padded to `width` bytes.
Bytes Padded(const std::string& hex, size_t width) {
  // "abc" becomes "0abc" and then the bytes 0a bc; a width of 4 pads them to 00 00 0a bc.
  Bytes bytes = FromHex(hex.size() % 2 ? "0" + hex : hex);
  // The width must be no less than the number of bytes, since the unsigned subtraction would wrap.
  bytes.insert(bytes.begin(), width - bytes.size(), 0);
  return bytes;
}

Bytes Hash(const std::string& name, const Bytes& message) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(message.data(), message.size(), digest, &size,
             EVP_get_digestbyname(name.c_str()), nullptr);
  return Bytes(digest, digest + size);
}

// Every group of the NIST SigVer file whose hash is no longer than q runs
// through the same core the updater uses for its built-in key.
TEST(DsaVerifyWithKey, AgreesWithTheNistSigVerVectors) {
  std::ifstream in(QDB_VECTORS_DIR "/FIPS_186_3_SigVer.rsp");
  ASSERT_TRUE(in) << "missing " QDB_VECTORS_DIR "/FIPS_186_3_SigVer.rsp";
  std::map<std::string, std::string> v;
  std::string line, hash;
  size_t n = 0;
  int accepted = 0, refused = 0, groups = 0;
  bool usable = false;
  while (std::getline(in, line)) {
    // getline leaves the carriage return of a CRLF ending in place, where it would become part of
    // the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[mod = ", 0) == 0) {
      // stoul stops at the first character that is not a digit, so the rest of the header line
      // after N does no harm.
      const size_t nBits = std::stoul(line.substr(line.find("N=") + 2));
      hash = line.substr(line.find("SHA-"));
      // Removes the closing bracket of the header.
      hash.pop_back();
      hash.erase(3, 1);  // "SHA-224" -> "SHA224"
      n = nBits / 8;
      const size_t hashBytes = hash == "SHA1" ? 20 : std::stoul(hash.substr(3)) / 8;
      // A group with a longer hash is skipped because DsaVerifyWithKey refuses a digest longer
      // than q: 32 bytes of SHA-256 do not fit a 28-byte q.
      usable = hashBytes <= n;
      groups += usable;
      continue;
    }
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos) continue;
    // The map is never cleared, so values given once for a group, such as P, Q and G, stay in
    // force for its later cases.
    v[line.substr(0, eq)] = line.substr(eq + 3);
    // The result line triggers the check, so the other values of the case must have been read
    // before it.
    if (line.rfind("Result", 0) != 0 || !usable) continue;
    const Bytes p = FromHex(v["P"]), q = FromHex(v["Q"]);
    // Hex values may lack leading zeros. R and S in particular need the full width n, because the
    // verifier splits the signature at that offset.
    const Bytes g = Padded(v["G"], p.size()), y = Padded(v["Y"], p.size());
    Bytes signature = Padded(v["R"], n), s = Padded(v["S"], n);
    signature.insert(signature.end(), s.begin(), s.end());
    const Bytes digest = Hash(hash, FromHex(v["Msg"]));
    const bool expected = v["Result"][0] == 'P';
    EXPECT_EQ(DsaVerifyWithKey({p, q, g, y}, digest.data(), static_cast<uint32_t>(digest.size()),
                               signature.data(), static_cast<int32_t>(signature.size())),
              expected)
        << hash << " R=" << v["R"] << " " << v["Result"];
    (expected ? accepted : refused)++;
  }
  // The exact count makes a misread header fail the test instead of quietly dropping a group.
  EXPECT_EQ(groups, 9);
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
  std::printf("NIST SigVer: %d groups, %d valid accepted, %d invalid refused\n", groups,
              accepted, refused);
}

// The key is made once for the suite and freed after its last test; the tests share it and must
// not change it.
class DsaWithOpensslKey : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new testing::TestKey(testing::MakeOpensslKey(testing::ScratchFolder()));
  }
  static void TearDownTestSuite() { delete key_; }

  static bool Verify(const Bytes& digest, const Bytes& signature) {
    return DsaVerifyWithKey(key_->view(), digest.data(), static_cast<uint32_t>(digest.size()),
                            signature.data(), static_cast<int32_t>(signature.size()));
  }
  static Bytes Md5Of(const std::string& text) {
    Bytes digest(kDigestSize);
    Md5Digest(digest.data(), reinterpret_cast<const uint8_t*>(text.data()),
              static_cast<uint32_t>(text.size()));
    return digest;
  }

  static testing::TestKey* key_;
};
testing::TestKey* DsaWithOpensslKey::key_ = nullptr;

TEST_F(DsaWithOpensslKey, AcceptsOpensslSignatureOverMd5Digest) {
  const Bytes digest = Md5Of("signed content");
  const Bytes signature = testing::OpensslSign(*key_, digest);
  // 20 bytes of r and 20 of s.
  ASSERT_EQ(signature.size(), 40u);
  EXPECT_TRUE(Verify(digest, signature));

  const Bytes zeros(kDigestSize, 0);  // h = 0, so u1 = 0
  // With u1 = 0 the factor g^u1 is 1, so acceptance rests on y^u2 alone.
  EXPECT_TRUE(Verify(zeros, testing::OpensslSign(*key_, zeros)));
}

TEST_F(DsaWithOpensslKey, RefusesDamagedSignaturesAndDigests) {
  const Bytes digest = Md5Of("signed content");
  const Bytes signature = testing::OpensslSign(*key_, digest);

  // The 128-bit digest is below the 160-bit q, so no flipped bit can vanish in the reduction
  // modulo q.
  for (size_t bit = 0; bit < 8 * digest.size(); ++bit) {
    Bytes changed = digest;
    // % binds tighter than <<: bit 10 flips mask 4 in byte 1.
    changed[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
    EXPECT_FALSE(Verify(changed, signature)) << "digest bit " << bit;
  }
  // Both halves are still in range after the swap, so the refusal has to come from the final
  // comparison with r.
  Bytes swapped(signature.begin() + 20, signature.end());
  swapped.insert(swapped.end(), signature.begin(), signature.begin() + 20);
  EXPECT_FALSE(Verify(digest, swapped));

  Bytes longer = signature;
  longer.push_back(0);
  // 41 bytes and then 39 miss the required 40 on either side.
  EXPECT_FALSE(Verify(digest, longer));
  EXPECT_FALSE(Verify(digest, Bytes(signature.begin(), signature.end() - 1)));
  EXPECT_FALSE(Verify(Bytes(21, 1), signature)) << "a digest longer than q";
}

TEST_F(DsaWithOpensslKey, RefusesROrSOutOfRange) {
  const Bytes digest = Md5Of("signed content");
  const Bytes signature = testing::OpensslSign(*key_, digest);
  const Bytes zero(20, 0);
  auto join = [](const Bytes& r, const Bytes& s) {
    Bytes out = r;
    out.insert(out.end(), s.begin(), s.end());
    return out;
  };
  const Bytes r(signature.begin(), signature.begin() + 20), s(signature.begin() + 20, signature.end());
  // 0 and q are the values just outside the range 1 to q - 1. Each replaces one half while the
  // other stays valid, and the total remains 40 bytes, so the length check does not hide the range
  // check.
  EXPECT_FALSE(Verify(digest, join(zero, s)));
  EXPECT_FALSE(Verify(digest, join(key_->q, s)));
  EXPECT_FALSE(Verify(digest, join(r, zero)));
  EXPECT_FALSE(Verify(digest, join(r, key_->q)));
}

#ifdef QDB_TEST_SIGNING_KEY
// The build's own signing key and the key compiled into the updater agree.
TEST(DsaVerify, BuiltInKeyAcceptsTheBuildsSigningKey) {
  const std::string folder = testing::ScratchFolder();
  const std::string publicPem = folder + "/public.pem";
  ASSERT_EQ(testing::Run("openssl pkey -in " QDB_TEST_SIGNING_KEY " -pubout -out " + publicPem), 0);
  testing::TestKey key = testing::LoadKey(folder + "/private.pem", publicPem);
  // The signing key is copied to the path the TestKey names, inside the scratch folder.
  ASSERT_EQ(testing::Run("cp " QDB_TEST_SIGNING_KEY " " + key.privatePem), 0);
  const Bytes digest(kDigestSize, 0x5a);
  const Bytes signature = testing::OpensslSign(key, digest);
  EXPECT_TRUE(DsaVerify(digest.data(), signature.data(), 40));
  // One byte short of the signature just accepted, so only the length differs.
  EXPECT_FALSE(DsaVerify(digest.data(), signature.data(), 39));
}
#endif

}  // namespace
}  // namespace qdb
