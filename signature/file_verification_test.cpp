/*
 * Signs content with DSA keys or a plain MD5 digest, alters the bytes, and checks which outcome
 * the verification gives. Tests go through the fixture's helpers: one appends a trailer to the
 * content and writes the file, another verifies a path against the public key generated for the
 * suite. A generated file stands in where real storage would be too large, and a derived fixture
 * adds program files that carry a certificate table behind the trailer. The key pair is shared by
 * the tests of a suite, while the folder and the file counter belong to a single test.
 */
#include "signature/file_verification.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "platform/platform.h"
#include "signature/built_in_key.h"
#include "signature/key_files.h"
#include "tests/support/openssl_fixture.h"
#include "tests/support/pe_fixture.h"
#include "signature/pe_image.h"
#include "stream/byte_stream.h"
#include "signature/signing.h"
#include "tests/support/peak_memory.h"

namespace qdb {
namespace {

// Binary mode keeps CR LF pairs as they are, which matters because tests cut trailers out of the
// result by offset. A file that does not open gives an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file that is never stored: `head`, `fillerSize` copies of `filler`, then
// `tail`, made as they are read. Other paths are real files.
class GeneratedFilePlatform : public FakePlatform {
 public:
  static constexpr const char* kPath = "generated-file";

  // Members are initialised in the order they are declared, so fillerEnd_ and size_ are computed
  // from head_ and tail_ after the parameters have been moved into them. Declaring the sizes first
  // would read strings not yet built.
  GeneratedFilePlatform(std::string head, uint32_t fillerSize, char filler, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), filler_(filler),
        fillerEnd_(head_.size() + fillerSize), size_(fillerEnd_ + tail_.size()) {}

  // Opening rewinds the one position that all reads of the generated file share, so two opens at a
  // time would disturb each other.
  int OpenReadOnly(const char* path) override {
    if (std::strcmp(path, kPath) != 0) return FakePlatform::OpenReadOnly(path);
    position_ = 0;
    return kFd;
  }
  // Fills one request from up to three regions in turn. With a 9-byte head, a read of 64 bytes at
  // position 0 copies 9 bytes of head and then sets 55 bytes of filler.
  int ReadFile(int fd, void* buffer, uint32_t count) override {
    if (fd != kFd) return FakePlatform::ReadFile(fd, buffer, count);
    // Computed in 64 bits and cut at the file's size, so a read near the end comes back short and
    // one at the end returns 0.
    const uint64_t end = std::min<uint64_t>(position_ + count, size_);
    auto* out = static_cast<char*>(buffer);
    for (uint64_t at = position_; at < end;) {
      if (at < head_.size()) {
        const uint64_t n = std::min<uint64_t>(end, head_.size()) - at;
        std::memcpy(out, head_.data() + at, n);
        at += n, out += n;
      } else if (at < fillerEnd_) {
        const uint64_t n = std::min(end, fillerEnd_) - at;
        std::memset(out, filler_, n);
        at += n, out += n;
      } else {
        const uint64_t n = end - at;
        std::memcpy(out, tail_.data() + (at - fillerEnd_), n);
        at += n, out += n;
      }
    }
    // After a seek past the end, `end` is smaller than position_: the loop above does not run, the
    // inner min makes the count 0 instead of a wrapped number, and position_ stays where it was.
    const auto got = static_cast<int>(end - std::min(position_, end));
    position_ = std::max(position_, end);
    return got;
  }
  int32_t SeekFile(int fd, int32_t offset, int origin) override {
    if (fd != kFd) return FakePlatform::SeekFile(fd, offset, origin);
    const uint64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
    // A negative offset wraps in unsigned arithmetic and still lands right: base 100 with offset
    // -8 gives 92. The position is returned as 32 bits, so the generated file must stay under 2
    // GiB.
    position_ = base + offset;
    return static_cast<int32_t>(position_);
  }
  int CloseFile(int fd) override { return fd == kFd ? 0 : FakePlatform::CloseFile(fd); }

 private:
  // Each override tells the generated file from a real one by this number, so it must differ from
  // any descriptor the base class hands out.
  static constexpr int kFd = 1000;
  const std::string head_, tail_;
  const char filler_;
  // Offsets into the whole file: the filler ends, and the tail begins, at fillerEnd_; size_ is the
  // end of the tail.
  const uint64_t fillerEnd_, size_;
  uint64_t position_ = 0;
};

// Google Test runs the static set-up once for each suite, so the derived suite generates a pair of
// its own after this one's has been deleted.
class FileVerification : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string privatePem, publicPem;
    GenerateKeyPair(&privatePem, &publicPem);
    privateKey_ = new CryptoPP::DSA::PrivateKey;
    publicKey_ = new DsaKeyBytes;
    ASSERT_TRUE(LoadPrivateKey(privatePem, privateKey_));
    ASSERT_TRUE(LoadPublicKey(publicPem, publicKey_));
  }
  static void TearDownTestSuite() {
    delete privateKey_;
    delete publicKey_;
  }
  void SetUp() override { folder_ = testing::ScratchFolder(); }

  // Writes `content` signed with `kind` and returns its path.
  std::string Signed(const std::string& content, SignatureKind kind,
                     const char* marker = nullptr) {
    return Write(content + MakeTrailer(kind, content, privateKey_, marker));
  }
  // Each call takes a new number, so a path returned earlier in the test keeps its bytes.
  std::string Write(const std::string& bytes) {
    const std::string path = folder_ + "/file" + std::to_string(files_++);
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the caller opens the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  VerifyOutcome Check(const std::string& path, VerifyMode mode, const uint8_t* expected = nullptr,
                      const char* marker = nullptr) {
    return CheckFileSignature(Platform::Default(), path.c_str(), expected, mode, marker,
                              publicKey_->view(), nullptr);
  }

  static CryptoPP::DSA::PrivateKey* privateKey_;
  static DsaKeyBytes* publicKey_;
  std::string folder_;
  int files_ = 0;
};
CryptoPP::DSA::PrivateKey* FileVerification::privateKey_ = nullptr;
DsaKeyBytes* FileVerification::publicKey_ = nullptr;

TEST_F(FileVerification, EachModeAcceptsOnlyItsTrailerKinds) {
  const std::string binary = Signed("binary content", SignatureKind::BinaryDsa);
  const std::string text = Signed("text content", SignatureKind::TextDsa);
  const std::string md5 = Signed("md5 content", SignatureKind::TextMd5);
  const std::string plain = Write(std::string(200, 'x'));
  using O = VerifyOutcome;
  // The paths are held by reference, so the strings above must outlive this table.
  const struct {
    const std::string& path;
    VerifyMode mode;
    VerifyOutcome outcome;
  } kCases[] = {
      {binary, VerifyMode::Any, O::Valid},   {binary, VerifyMode::Dsa, O::Valid},
      {binary, VerifyMode::Md5, O::KindNotAccepted},
      {text, VerifyMode::Any, O::Valid},     {text, VerifyMode::Dsa, O::Valid},
      {text, VerifyMode::Md5, O::KindNotAccepted},
      {md5, VerifyMode::Any, O::Valid},      {md5, VerifyMode::Md5, O::Valid},
      {md5, VerifyMode::Dsa, O::KindNotAccepted},
      {plain, VerifyMode::Any, O::NoTrailer}, {plain, VerifyMode::Dsa, O::NoTrailer},
      {plain, VerifyMode::Md5, O::NoTrailer},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Check(c.path, c.mode), c.outcome) << c.path << " mode " << static_cast<int>(c.mode);
  }
  EXPECT_EQ(Check(folder_ + "/missing", VerifyMode::Any), O::NoTrailer);
}

TEST_F(FileVerification, EmptyContentIsSignedToo) {
  const std::string path = Signed("", SignatureKind::BinaryDsa);
  // The file is the trailer alone, 48 bytes, and the signed length is 0.
  ASSERT_EQ(ReadText(path).size(), 48u);
  EXPECT_EQ(Check(path, VerifyMode::Dsa), VerifyOutcome::Valid);
}

TEST_F(FileVerification, EverySingleByteChangeOfABinarySignedFileIsRefused) {
  const std::string original = ReadText(Signed("short signed content", SignatureKind::BinaryDsa));
  ASSERT_EQ(Check(Write(original), VerifyMode::Dsa), VerifyOutcome::Valid);
  // The 20 bytes of content and the 48 of trailer are both covered, one flipped bit per file.
  // Which refusal comes back depends on the byte hit, hence the comparison with Valid alone.
  for (size_t at = 0; at < original.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string changed = original;
      changed[at] = static_cast<char>(changed[at] ^ (1 << bit));
      EXPECT_NE(Check(Write(changed), VerifyMode::Dsa), VerifyOutcome::Valid)
          << "byte " << at << " bit " << bit;
    }
  }
  // A binary trailer is looked for at the very end, so one byte after it hides it.
  EXPECT_EQ(Check(Write(original + "x"), VerifyMode::Dsa), VerifyOutcome::NoTrailer);
}

TEST_F(FileVerification, TextSignaturesIgnoreLineEndsAndTabs) {
  const std::string content = "first line\r\nsecond line\r\n";
  const std::string signedText = ReadText(Signed(content, SignatureKind::TextDsa));
  // Cut off so that the same signature can be put behind differently written content.
  const std::string trailer = signedText.substr(content.size());
  EXPECT_EQ(Check(Write(signedText + "\r\n"), VerifyMode::Dsa), VerifyOutcome::Valid);
  EXPECT_EQ(Check(Write("first line\n\tsecond line\t\n" + trailer), VerifyMode::Dsa),
            VerifyOutcome::Valid);
  EXPECT_EQ(Check(Write("first line\nsecond lime\n" + trailer), VerifyMode::Dsa),
            VerifyOutcome::SignatureInvalid);
}

TEST_F(FileVerification, MarkedLinesAreLeftOutOfTheMd5Digest) {
  const std::string content = "header\r\n;stamp 1\r\nbody\r\n";
  // An MD5 trailer needs no private key. The marker must be the one given to the check, as the
  // last case shows.
  const std::string trailer = MakeTrailer(SignatureKind::TextMd5, content, nullptr, ";");
  EXPECT_EQ(Check(Write(content + trailer), VerifyMode::Md5, nullptr, ";"), VerifyOutcome::Valid);
  EXPECT_EQ(Check(Write("header\r\n;stamp 2\r\nbody\r\n" + trailer), VerifyMode::Md5, nullptr, ";"),
            VerifyOutcome::Valid);
  EXPECT_EQ(Check(Write("header\r\n;stamp 1\r\nBody\r\n" + trailer), VerifyMode::Md5, nullptr, ";"),
            VerifyOutcome::DigestDiffers);
  EXPECT_EQ(Check(Write(content + trailer), VerifyMode::Md5), VerifyOutcome::DigestDiffers)
      << "without the marker the stamp line counts";
}

// Content of many pieces, marked lines and a late change included, for
// each kind.
TEST_F(FileVerification, ContentOfManyPiecesIsDigestedWhole) {
  // A fixed seed gives the same content on each run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string content;
  // At least 600 KiB, more than nine of the 64 KiB pieces the verifier reads.
  while (content.size() < (600u << 10)) {
    // About one chunk in five gets the marker on purpose; the random bytes may contain further
    // markers and line ends.
    content += random() % 5 ? "x" : "x;stamp ";
    for (size_t i = random() % 3000; i > 0; --i) content += static_cast<char>(random());
    content += "\r\n";
  }
  content += "xfinal line\r\n";
  const size_t late = content.size() - 11;  // the 'f', in the last piece
  for (const SignatureKind kind :
       {SignatureKind::BinaryDsa, SignatureKind::TextDsa, SignatureKind::TextMd5}) {
    const std::string original = ReadText(Signed(content, kind, ";"));
    EXPECT_EQ(Check(Write(original), VerifyMode::Any, nullptr, ";"), VerifyOutcome::Valid);
    std::string changed = original;
    // The trailer follows the content, so an offset into the content is the same in the signed
    // file. The refusal differs by kind: SignatureInvalid for DSA, DigestDiffers for MD5.
    changed[late] = 'g';
    EXPECT_NE(Check(Write(changed), VerifyMode::Any, nullptr, ";"), VerifyOutcome::Valid);
    // The signer hands the content over in pieces of any size.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{65537}}) {
      TrailerMaker maker(kind, privateKey_, ";");
      for (size_t at = 0; at < content.size(); at += piece) {
        maker.Add(reinterpret_cast<const uint8_t*>(content.data()) + at,
                  std::min(piece, content.size() - at));
      }
      // Compares the signature bytes themselves, so signing equal content twice must give equal
      // signatures. A DSA signer that drew a fresh random number each time would fail here
      // although its signatures verify.
      EXPECT_EQ(content + maker.Finish(), original) << "pieces of " << piece;
    }
  }
}

// The built-in key is searched for a window at a time: a key wherever it
// lies, across a window's end too, is found as in the file whole.
TEST_F(FileVerification, BuiltInKeyIsFoundAcrossWindows) {
  std::string key(kBuiltInKeyMarker, sizeof kBuiltInKeyMarker);
  // The order p, q, g, y must match that of kBuiltInKeyComponentSizes.
  const std::vector<uint8_t>* components[] = {&publicKey_->p, &publicKey_->q, &publicKey_->g,
                                              &publicKey_->y};
  for (int i = 0; i < 4; ++i) {
    // Zeros in front bring a component to its fixed width without changing the big-endian number.
    // A component wider than its field would make this subtraction wrap.
    key.append(kBuiltInKeyComponentSizes[i] - components[i]->size(), '\0');
    key.append(components[i]->begin(), components[i]->end());
  }
  constexpr size_t kWindow = 1 << 20;
  // The key in turn starts the file, ends exactly at the window's edge, crosses it by its last
  // byte, leaves just its first byte before it, starts on it, and straddles the second edge.
  for (const size_t at : {size_t{0}, kWindow - key.size(), kWindow - key.size() + 1, kWindow - 1,
                          kWindow, 2 * kWindow - 100}) {
    std::string file(at, 'x');
    file += key + std::string(50, 'y');
    MemoryStream stream;
    stream.Open(reinterpret_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
    DsaKeyBytes found;
    ASSERT_EQ(FindBuiltInKey(stream, stream.GetSize(), found), KeySearch::Found) << at;
    EXPECT_EQ(found.y, publicKey_->y) << at;
    // The length stops one byte before the key's end, although the stream itself holds the whole
    // key.
    EXPECT_EQ(FindBuiltInKey(stream, static_cast<uint32_t>(at + key.size() - 1), found),
              KeySearch::None) << "a key cut by the length is none, at " << at;
  }
}

// 1.5 GiB of signed content, more than a 32-bit process could allocate in
// one piece: it verifies, and memory does not grow with it.
TEST_F(FileVerification, AFileLargerThanOneAllocationVerifies) {
  const std::string head = "header\n#;";  // a line the marker drops: the filler's
  const std::string rest = "\nbody\n";
  const uint32_t fillerSize = 3u << 29;
  GeneratedFilePlatform platform(head, fillerSize, 'x',
                                 rest + MakeTrailer(SignatureKind::TextMd5, head + rest, nullptr, ";"));
  const size_t before = test::ResetPeakMemoryKiB();
  SignatureFinding finding;
  EXPECT_EQ(CheckFileSignature(platform, GeneratedFilePlatform::kPath, nullptr, VerifyMode::Md5,
                               ";", publicKey_->view(), &finding),
            VerifyOutcome::Valid);
  // Dropped bytes still count as signed length: 9 + 1610612736 + 6 = 1610612751.
  EXPECT_EQ(finding.signedLength, head.size() + fillerSize + rest.size());
  // The limit is 32 MiB, since the figures are in KiB.
  EXPECT_LT(test::PeakMemoryKiB() - before, 32u << 10) << "KiB";
}

TEST_F(FileVerification, ExpectedValueIsComparedBeforeTheContent) {
  const std::string content = "binary content";
  const std::string binary = Signed(content, SignatureKind::BinaryDsa);
  uint8_t stored[kStoredValueSize];
  ASSERT_TRUE(DetectSignatureTrailer(Platform::Default(), binary.c_str(), stored, nullptr, nullptr));
  EXPECT_EQ(Check(binary, VerifyMode::Dsa, stored), VerifyOutcome::Valid);
  // Byte 39 is the last of the 40 compared outside Md5 mode.
  stored[39] ^= 1;
  EXPECT_EQ(Check(binary, VerifyMode::Dsa, stored), VerifyOutcome::ExpectedDiffers);

  const std::string md5 = Signed(content, SignatureKind::TextMd5);
  ASSERT_TRUE(DetectSignatureTrailer(Platform::Default(), md5.c_str(), stored, nullptr, nullptr));
  stored[16] ^= 1;  // beyond what mode 3 compares
  EXPECT_EQ(Check(md5, VerifyMode::Md5, stored), VerifyOutcome::Valid);
  // Byte 15 is the last of the 16 that Md5 mode compares, so this change counts where the one
  // before did not.
  stored[15] ^= 1;
  EXPECT_EQ(Check(md5, VerifyMode::Md5, stored), VerifyOutcome::ExpectedDiffers);
}

TEST_F(FileVerification, ASignatureByAnotherKeyIsRefused) {
  std::string otherPrivate, otherPublic;
  GenerateKeyPair(&otherPrivate, &otherPublic);
  CryptoPP::DSA::PrivateKey other;
  ASSERT_TRUE(LoadPrivateKey(otherPrivate, &other));
  const std::string content = "content";
  // The trailer is well formed and the content unchanged, so the check gets as far as the
  // signature before it refuses.
  EXPECT_EQ(Check(Write(content + MakeTrailer(SignatureKind::BinaryDsa, content, &other, nullptr)),
                  VerifyMode::Dsa),
            VerifyOutcome::SignatureInvalid);
}

// An updater signed with a trailer, then with Authenticode: the trailer lies
// before the certificate table and the two header fields the signer rewrote
// read as zero.
class AuthenticodeSigned : public FileVerification {
 protected:
  // The content as `qdbtool sign --kind binary` leaves it, and the trailer.
  std::string DsaSigned(bool wide) {
    std::string content = testing::SmallPeFile(wide, 301);
    testing::PutLittle(content, testing::PeChecksumAt(), 0x1111, 4);  // a linker's checksum
    // Must come before the trailer is made, so that the signature covers the zeroed and padded
    // content. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(PrepareForAuthenticode(content));
    return content + MakeTrailer(SignatureKind::BinaryDsa, content, privateKey_, nullptr);
  }
};

TEST_F(AuthenticodeSigned, PreparationZeroesTheFieldsAndAlignsTheTrailer) {
  for (const bool wide : {false, true}) {
    const std::string dsa = DsaSigned(wide);
    // Holds with the 48-byte trailer included, so a table that starts on a multiple of 8 can
    // follow directly.
    EXPECT_EQ(dsa.size() % 8, 0u);
    EXPECT_EQ(dsa.substr(testing::PeChecksumAt(), 4), std::string(4, '\0'));
    EXPECT_EQ(Check(Write(dsa), VerifyMode::Dsa), VerifyOutcome::Valid);
    const std::string both = testing::WithCertificateTable(dsa, wide);
    ASSERT_EQ(both.size(), dsa.size() + 40) << "no padding before the table";
    SignatureFinding finding;
    EXPECT_EQ(CheckFileSignature(Platform::Default(), Write(both).c_str(), nullptr, VerifyMode::Dsa,
                                 nullptr, publicKey_->view(), &finding),
              VerifyOutcome::Valid);
    EXPECT_EQ(finding.signedLength, dsa.size() - kBinaryTrailerSize);
    std::string again = both;
    EXPECT_FALSE(PrepareForAuthenticode(again)) << "Authenticode goes last";
    EXPECT_EQ(again, both);
  }
  std::string plain = "not a program";
  // Content that is not a program passes through unchanged and counts as success.
  EXPECT_TRUE(PrepareForAuthenticode(plain));
  EXPECT_EQ(plain, "not a program");
}

TEST_F(AuthenticodeSigned, EveryChangeOutsideTheRewrittenFieldsIsRefused) {
  const std::string dsa = DsaSigned(false);
  const std::string both = testing::WithCertificateTable(dsa, false);
  const uint32_t checksum = testing::PeChecksumAt();
  for (size_t at = 0; at < dsa.size(); ++at) {
    std::string changed = both;
    changed[at] = static_cast<char>(changed[at] ^ 0x10);
    const bool checksumByte = at >= checksum && at < checksum + 4;
    // Checks both directions: the four checksum bytes must be accepted, as they read as zeros, and
    // each other byte refused. Changing the table's entry fails too, because the entry then no
    // longer describes a table that ends the file.
    EXPECT_EQ(Check(Write(changed), VerifyMode::Dsa) == VerifyOutcome::Valid, checksumByte)
        << "byte " << at;
  }
  std::string table = both;
  table.back() ^= 1;
  EXPECT_EQ(Check(Write(table), VerifyMode::Dsa), VerifyOutcome::Valid)
      << "the table is Windows' business";
}

TEST_F(AuthenticodeSigned, TheTableMustEndTheFileRightAfterTheTrailer) {
  const std::string dsa = DsaSigned(true);
  const std::string both = testing::WithCertificateTable(dsa, true);
  const uint32_t entry = testing::PeTableEntryAt(true);
  // Takes the file by value and overwrites the entry's offset and size, leaving the caller's bytes
  // alone.
  const auto table = [&](std::string file, uint32_t offset, uint32_t size) {
    testing::PutLittle(file, entry, offset, 4);
    testing::PutLittle(file, entry + 4, size, 4);
    return Write(file);
  };
  const auto end = static_cast<uint32_t>(dsa.size());
  const std::string gap = testing::WithCertificateTable(dsa + '\0', true);
  using O = VerifyOutcome;
  // The genuine table starts at `end` and has 40 bytes, so 39 and 41 miss the file's end by one,
  // while end - 8 with 48 still meets it but covers part of the trailer. The 47 bytes after the
  // entry are one short of a trailer. In the two cases with appended bytes, offset and size fit
  // the file exactly, so the refusal rests on more than those.
  const struct {
    const char* what;
    std::string path;
    VerifyOutcome outcome;
  } kCases[] = {
      {"a byte between trailer and table", Write(gap), O::NoTrailer},
      {"a byte after the table", Write(both + "x"), O::NoTrailer},
      {"a table that ends before the end", table(both, end, 39), O::NoTrailer},
      {"a table that runs past the end", table(both, end, 41), O::NoTrailer},
      {"a table over the trailer", table(both, end - 8, 48), O::NoTrailer},
      {"a table that leaves no room after the header",
       table(both.substr(0, entry + 8 + 47) + "12345678", entry + 8 + 47, 8), O::NoTrailer},
      {"a table inside the header", table(both, 4, static_cast<uint32_t>(both.size() - 4)),
       O::NoTrailer},
      {"a table entry of size 0: read as today", table(both, end, 0), O::NoTrailer},
      {"bytes appended and named as the table", table(dsa + std::string(1 << 16, 'j'), end, 1 << 16),
       O::NoTrailer},
      {"the table grown over appended bytes", table(both + std::string(16, 'j'), end, 56),
       O::NoTrailer},
      {"as signed", Write(both), O::Valid},
  };
  for (const auto& c : kCases) EXPECT_EQ(Check(c.path, VerifyMode::Dsa), c.outcome) << c.what;
}

#ifdef QDB_TEST_SIGNING_KEY
// The updater's own check: the built-in key against the build's signing key.
TEST_F(FileVerification, BuiltInKeyAcceptsWhatTheBuildSigns) {
  CryptoPP::DSA::PrivateKey buildKey;
  // The macro holds the path of a PEM file, not the key itself.
  ASSERT_TRUE(LoadPrivateKey(ReadText(QDB_TEST_SIGNING_KEY), &buildKey));
  const std::string content = "updater program";
  const std::string path = Write(content + MakeTrailer(SignatureKind::BinaryDsa, content, &buildKey, nullptr));
  EXPECT_TRUE(VerifyFileSignature(Platform::Default(), path.c_str(), VerifyMode::Dsa, nullptr));
  // The same content signed with the suite's own key must fail, which shows that the acceptance
  // above depends on the key.
  EXPECT_FALSE(VerifyFileSignature(Platform::Default(), Signed(content, SignatureKind::BinaryDsa).c_str(),
                                   VerifyMode::Dsa, nullptr));
}
#endif

}  // namespace
}  // namespace qdb
