// qdbtool keygen, sign and verify through the real executable, with OpenSSL
// reading its keys and checking its signatures.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "signature/md5.h"
#include "tests/support/openssl_fixture.h"
#include "signature/text_digest.h"

namespace qdb {
namespace {

using testing::Bytes;

// Each test gets a scratch folder and a key pair made by the tool itself. If keygen fails, the
// assertion in SetUp keeps the test body from running.
class SigningCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::ScratchFolder();
    ASSERT_EQ(Tool("keygen --out-dir " + folder_), 0);
    key_ = testing::LoadKey(folder_ + "/qdb-private.pem", folder_ + "/qdb-public.pem");
  }

  // The command line goes through a shell, so arguments need shell quoting, as in --marker ';'.
  // Output is discarded and only the exit code counts; tests that need the output call
  // testing::Run themselves.
  static int Tool(const std::string& arguments) {
    return testing::Run(std::string(QDBTOOL) + " " + arguments + " >/dev/null 2>&1");
  }
  // Writing a name again puts unsigned contents back, which a test that signs the same name
  // repeatedly relies on, since sign refuses a file that already has a signature.
  std::string File(const std::string& name, const std::string& contents) {
    const std::string path = folder_ + "/" + name;
    testing::WriteAll(path, Bytes(contents.begin(), contents.end()));
    return path;
  }
  // `path` is pasted in unquoted, so it may also hold several file names separated by spaces.
  int Verify(const std::string& options, const std::string& path) {
    return Tool("verify --key " + key_.publicPem + " " + options + " " + path);
  }

  std::string folder_;
  testing::TestKey key_;
};

TEST_F(SigningCommands, KeygenWritesKeysOpensslReads) {
  // 128 bytes are a 1024-bit p and 20 bytes a 160-bit q; the top bit of q must be set, or it would
  // be shorter than its size suggests.
  EXPECT_EQ(key_.p.size(), 128u);
  EXPECT_EQ(key_.q.size(), 20u);
  EXPECT_GE(key_.q[0], 0x80) << "q has 160 bits";
  EXPECT_EQ(testing::Run("openssl pkey -in " + key_.privatePem + " -noout 2>/dev/null"), 0);
  struct stat status;
  ASSERT_EQ(stat(key_.privatePem.c_str(), &status), 0);
  // The private key may be read and written by its owner alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_NE(Tool("keygen --out-dir " + folder_), 0) << "existing keys are kept";
}

// Recomputes each digest here and hands it to OpenSSL with the signature cut from the file, so an
// error shared by sign and verify cannot hide. The same content is signed in both forms because
// their digests and trailers differ.
TEST_F(SigningCommands, SignaturesVerifyWithOpenssl) {
  const std::string content = "database part\r\nsecond line\r\n";
  const std::string binary = File("binary", content);
  const std::string text = File("text", content);
  ASSERT_EQ(Tool("sign --kind binary --key " + key_.privatePem + " " + binary), 0);
  ASSERT_EQ(Tool("sign --kind text-dsa --key " + key_.privatePem + " " + text), 0);

  const Bytes signedBinary = testing::ReadAll(binary);
  // The binary trailer is 48 bytes: the 40 signature bytes, twice the 20 of q, come first, and the
  // last 8 are not part of the signature.
  ASSERT_EQ(signedBinary.size(), content.size() + 48);
  Bytes digest(kDigestSize);
  Md5Digest(digest.data(), reinterpret_cast<const uint8_t*>(content.data()),
            static_cast<uint32_t>(content.size()));
  EXPECT_TRUE(testing::OpensslVerify(key_, digest,
                                     Bytes(signedBinary.end() - 48, signedBinary.end() - 8)));

  // The text trailer follows the content directly: an 8-character tag, 80 hexadecimal digits, the
  // tag again and a line end, 98 characters in all. Comparing everything from 88 on also proves
  // that nothing follows it.
  const Bytes signedText = testing::ReadAll(text);
  const std::string block(signedText.begin() + content.size(), signedText.end());
  ASSERT_EQ(block.substr(0, 8), "KRVSignA");
  ASSERT_EQ(block.substr(88), "KRVSignA\r\n");
  // The tag's own lower-case letters are i, g and n, so this search can only hit the digits.
  EXPECT_EQ(block.find_first_of("abcdef"), std::string::npos) << "upper-case digits";
  Bytes signature;
  // Two digits make a byte, so positions 8 to 87 give the 40 signature bytes.
  for (size_t i = 8; i < 88; i += 2) {
    signature.push_back(static_cast<uint8_t>(std::stoul(block.substr(i, 2), nullptr, 16)));
  }
  // Replaces the MD5 digest from above: a text signature covers TextDigest of the content instead.
  TextDigest(digest.data(), reinterpret_cast<const uint8_t*>(content.data()),
             static_cast<uint32_t>(content.size()));
  EXPECT_TRUE(testing::OpensslVerify(key_, digest, signature));

  EXPECT_EQ(Verify("--mode dsa", binary), 0);
  EXPECT_EQ(Verify("--mode dsa", text), 0);
}

TEST_F(SigningCommands, SigningIsDeterministicAndAcceptsOpensslKeys) {
  const std::string a = File("a", "same content"), b = File("b", "same content");
  ASSERT_EQ(Tool("sign --kind binary --key " + key_.privatePem + " " + a), 0);
  ASSERT_EQ(Tool("sign --kind binary --key " + key_.privatePem + " " + b), 0);
  // DSA needs a number per signature that is commonly drawn at random. Equal files show that the
  // tool's signatures depend on key and content alone.
  EXPECT_EQ(testing::ReadAll(a), testing::ReadAll(b));

  // The other direction of the key exchange: OpenSSL writes the pair and the tool signs and
  // verifies with it.
  const std::string opensslFolder = testing::ScratchFolder();
  const testing::TestKey opensslKey = testing::MakeOpensslKey(opensslFolder);
  const std::string c = File("c", "content");
  ASSERT_EQ(Tool("sign --kind binary --key " + opensslKey.privatePem + " " + c), 0);
  EXPECT_EQ(Tool("verify --key " + opensslKey.publicPem + " " + c), 0);
}

// An encrypted key from keygen signs with its passphrase from each source,
// and not without it.
TEST_F(SigningCommands, EncryptedKeysTakeThePassphraseAsOpensslDoes) {
  const std::string keys = folder_ + "/encrypted";
  // Only the first line is the passphrase; OpenSSL opening the key with 'correct horse' below
  // proves that the second was not taken in.
  File("passphrase", "correct horse\nsecond line ignored\n");
  ASSERT_EQ(Tool("keygen --encrypt --passout file:" + folder_ + "/passphrase --out-dir " + keys), 0);
  const std::string key = keys + "/qdb-private.pem";
  EXPECT_EQ(testing::Run("openssl pkey -passin 'pass:correct horse' -noout -in " + key), 0);
  // The last entry carries its own redirection: the shell opens the passphrase file as descriptor
  // 3 before the tool starts.
  const std::string passins[] = {"file:" + folder_ + "/passphrase", "env:QDB_TEST_PASSPHRASE",
                                 "fd:3 3<" + folder_ + "/passphrase"};
  for (const std::string& passin : passins) {
    SCOPED_TRACE(passin);
    const std::string file = File("signed", "content");
    // Tool() cannot be used here, because the variable assignment has to stand before the
    // executable's name.
    EXPECT_EQ(testing::Run("QDB_TEST_PASSPHRASE='correct horse' " + std::string(QDBTOOL) +
                           " sign --kind binary --key " + key + " --passin " + passin + " " + file +
                           " >/dev/null"),
              0);
    EXPECT_EQ(Tool("verify --key " + keys + "/qdb-public.pem " + file), 0);
  }
  const std::string file = File("unsigned", "content");
  // A passphrase that is not to be had is an input error, 65, while a source the tool does not
  // take, such as stdin, is a usage error, 64.
  EXPECT_EQ(Tool("sign --kind binary --key " + key + " " + file), 65) << "no passphrase";
  EXPECT_EQ(Tool("sign --kind binary --key " + key + " --passin env:QDB_NO_SUCH_VARIABLE " + file), 65);
  EXPECT_EQ(Tool("sign --kind binary --key " + key + " --passin stdin " + file), 64);
  EXPECT_EQ(testing::ReadAll(file), Bytes({'c', 'o', 'n', 't', 'e', 'n', 't'})) << "left as it was";
}

TEST_F(SigningCommands, KeygenAndSignPrintTheFingerprintOpensslGives) {
  // The fingerprint is the SHA-256 of the public key's DER form. cut drops the file name column
  // but keeps the line end, so `line` ends with one as well.
  ASSERT_EQ(testing::Run("openssl pkey -pubin -in " + key_.publicPem + " -outform DER | sha256sum"
                         " | cut -c1-64 >" + folder_ + "/expected"),
            0);
  const Bytes expected = testing::ReadAll(folder_ + "/expected");
  const std::string line = "key fingerprint: " + std::string(expected.begin(), expected.end());
  const std::string file = File("content", "content");
  ASSERT_EQ(testing::Run(std::string(QDBTOOL) + " sign --kind binary --key " + key_.privatePem +
                         " " + file + " >" + folder_ + "/out"),
            0);
  const Bytes out = testing::ReadAll(folder_ + "/out");
  // Comparing the whole output also shows that sign writes nothing else to stdout.
  EXPECT_EQ(std::string(out.begin(), out.end()), line);
}

// Many files: each has its verdict, the run exits with the highest code,
// and --json says the same as one object.
TEST_F(SigningCommands, VerifyOfManyFilesExitsWithTheHighestCodeInTextAndJson) {
  // One file for each class of result: valid is 0, no trailer is 1 and a missing file is 74.
  const std::string good = File("good", "content"), plain = File("plain", "no trailer");
  ASSERT_EQ(Tool("sign --kind binary --key " + key_.privatePem + " " + good), 0);
  const std::string files = good + " " + plain + " " + folder_ + "/missing";
  EXPECT_EQ(Verify("", good + " " + plain), 1);
  EXPECT_EQ(Verify("", files), 74);
  // The shell's test turns the expected 74 into 0. stderr is kept out of the file so that what is
  // parsed is the JSON alone.
  ASSERT_EQ(testing::Run(std::string(QDBTOOL) + " verify --json --key " + key_.publicPem + " " +
                         files + " >" + folder_ + "/out 2>/dev/null; test $? = 74"),
            0);
  const Bytes out = testing::ReadAll(folder_ + "/out");
  const nlohmann::json report = nlohmann::json::parse(out.begin(), out.end());
  EXPECT_EQ(report["exit_code"], 74);
  EXPECT_EQ(report["key_fingerprint"].get<std::string>().size(), 64u);
  ASSERT_EQ(report["files"].size(), 3u);
  // The whole object is compared, so an added or renamed field fails here too. The signed length 7
  // is that of "content", without the trailer.
  EXPECT_EQ(report["files"][0],
            nlohmann::json({{"file", good}, {"exit_code", 0}, {"verdict", "valid"},
                            {"reason", "valid"},
                            {"trailer", {{"kind", "BinaryDsa"}, {"signed_length", 7}}},
                            {"key_source", "given"},
                            {"key_fingerprint", report["key_fingerprint"]}}));
  EXPECT_EQ(report["files"][1]["verdict"], "refused");
  EXPECT_EQ(report["files"][1]["exit_code"], 1);
  // A file without a trailer has null here, not an object with empty fields.
  EXPECT_TRUE(report["files"][1]["trailer"].is_null());
  EXPECT_EQ(report["files"][2]["verdict"], "unreadable");
  EXPECT_EQ(report["files"][2]["reason"],
            "cannot read " + folder_ + "/missing: No such file or directory");
}

// Codes 1 to 5 are verdicts on a file that could be read; 64, 65 and 74 stand for wrong usage,
// unusable input and failed reading.
TEST_F(SigningCommands, EachRefusalHasItsExitCode) {
  const std::string binary = File("binary", "content");
  // The middle line starts with the marker. Signed with --marker, the digest leaves that line out,
  // so verify must be given the same marker to arrive at the same value.
  const std::string md5 = File("md5", "header\r\n;stamp\r\nbody\r\n");
  ASSERT_EQ(Tool("sign --kind binary --key " + key_.privatePem + " " + binary), 0);
  ASSERT_EQ(Tool("sign --kind text-md5 --marker ';' " + md5), 0);
  const Bytes stored = testing::ReadAll(binary);

  EXPECT_EQ(Verify("", File("plain", "no trailer here")), 1);
  EXPECT_EQ(Verify("--mode md5", binary), 2);
  // 80 digits are the right length for a stored value, so the option is accepted and the
  // comparison itself gives the 3.
  EXPECT_EQ(Verify("--expected " + std::string(80, '0'), binary), 3);
  EXPECT_EQ(Verify("--mode md5", md5), 4) << "without the marker the stamp line counts";
  EXPECT_EQ(Verify("--mode md5 --marker ';'", md5), 0);
  EXPECT_EQ(Tool("verify " + binary), 5) << "the built-in key did not sign it";
  // This file already carries a signature, and sign refuses to add a second.
  EXPECT_EQ(Tool("sign --kind binary --key " + key_.privatePem + " " + binary), 65);
  EXPECT_EQ(Tool("sign --kind text-dsa " + binary), 64) << "no key";
  EXPECT_EQ(Verify("", folder_ + "/missing"), 74);

  // A key whose signatures the updater could never check: 2048-bit p, 224-bit q.
  ASSERT_EQ(testing::Run("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048"
                         " -pkeyopt dsa_paramgen_q_bits:224 -out " + folder_ + "/params.pem && "
                         "openssl genpkey -paramfile " + folder_ + "/params.pem -out " + folder_ +
                         "/big.pem && openssl pkey -in " + folder_ + "/big.pem -pubout -out " +
                         folder_ + "/big-public.pem"),
            0);
  // Both commands must refuse the key: sign before it makes a signature nobody can use, verify
  // before it gives a verdict.
  EXPECT_EQ(Tool("sign --kind binary --key " + folder_ + "/big.pem " + File("other", "x")), 65);
  EXPECT_EQ(Tool("verify --key " + folder_ + "/big-public.pem " + binary), 65);
}

}  // namespace
}  // namespace qdb
