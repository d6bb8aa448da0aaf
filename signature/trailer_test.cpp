/*
 * Checks trailer detection on contents joined from strings, so that a tag's offset follows from
 * the lengths of the pieces. Detect runs the search over such a string in memory and returns the
 * outcome with the value buffer, whose filler shows which bytes were written. The last test goes
 * through files on disk instead, where opening by path and the look for a certificate table come
 * before the search.
 */
#include "signature/trailer.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "stream/byte_stream.h"
#include "platform/platform.h"
#include "tests/support/openssl_fixture.h"

namespace qdb {
namespace {

// Differs from the 0x77 filler in Found, so a copied signature can't be mistaken for an untouched
// buffer.
const std::string kSignature(40, '\x5a');

// Going through unsigned char keeps bytes from 0x80 up from being sign-extended, which would print
// more than two digits.
std::string HexOf(const std::string& bytes) {
  std::string out;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", c);
    out += pair;
  }
  return out;
}

// The digit count sets the tag distance: 80 digits put the closing tag 8 + 80 = 88 bytes after the
// opening one, and 32 digits in the MD5 block give 40.
std::string TextDsaBlock(const std::string& digits) { return "KRVSignA" + digits + "KRVSignA"; }
std::string TextMd5Block(const std::string& digits) { return "KRV_MD5a" + digits + "KRV_MD5a"; }

struct Found {
  bool found = false;
  SignatureKind kind = SignatureKind::TextDsa;
  uint32_t signedLength = 0;
  std::string value = std::string(40, '\x77');  // untouched bytes stay 0x77
};

// Taken by value because the stream needs a writable buffer, which has to live until the search is
// over.
Found Detect(std::string contents) {
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(contents.data()), static_cast<uint32_t>(contents.size()));
  Found f;
  f.found = FindSignatureTrailer(stream, reinterpret_cast<uint8_t*>(f.value.data()), &f.kind,
                                 &f.signedLength);
  return f;
}

TEST(SignatureTrailer, ABinaryTrailerIsTheLast48BytesExactly) {
  EXPECT_FALSE(Detect(kSignature.substr(1) + "KRVSignd").found) << "47 bytes";
  Found f = Detect(kSignature + "KRVSignd");
  ASSERT_TRUE(f.found) << "48 bytes";
  EXPECT_EQ(f.kind, SignatureKind::BinaryDsa);
  EXPECT_EQ(f.signedLength, 0u);
  EXPECT_EQ(f.value, kSignature);

  f = Detect("content" + kSignature + "KRVSignd");
  EXPECT_EQ(f.signedLength, 7u);
  EXPECT_FALSE(Detect("content" + kSignature + "KRVSignd\n").found) << "a byte after the tag";
}

TEST(SignatureTrailer, TextBlockWithinTheLast107Bytes) {
  const std::string block = TextDsaBlock(std::string(80, '0'));
  // The block is 96 bytes long. With 99 spaces behind it the closing tag is at offset 94 of 201
  // bytes, the 100th and last candidate; one more space puts it out of reach. A lone tag is
  // stopped by the size check, and with an x before it the tag is found at offset 1, too near the
  // start for an opening tag.
  const struct {
    std::string contents;
    bool found;
    uint32_t signedLength;
  } kCases[] = {
      {"text\r\n" + block + "\r\n", true, 6},
      {"text\r\n" + block + std::string(99, ' '), true, 6},
      {"text\r\n" + block + std::string(100, ' '), false, 0},
      {block, true, 0},  // closing tag at offset 88
      {block.substr(1), false, 0},  // closing tag at offset 87
      {"KRVSignA", false, 0},
      {"xKRVSignA", false, 0},
  };
  for (const auto& c : kCases) {
    Found f = Detect(c.contents);
    EXPECT_EQ(f.found, c.found) << c.contents.size() << " bytes";
    if (f.found) {
      EXPECT_EQ(f.kind, SignatureKind::TextDsa);
      EXPECT_EQ(f.signedLength, c.signedLength);
    }
  }
}

TEST(SignatureTrailer, NearestClosingTagDecides) {
  // In the first case the quoted tag is at offset 108, so the opening tag is expected at 20, among
  // the digits, and the search does not go back to the real closing tag at 92.
  const std::string block = TextDsaBlock(std::string(80, '0'));
  // A tag quoted after a complete block is taken as the closing tag.
  EXPECT_FALSE(Detect("text" + block + "\r\n; see KRVSignA\r\n").found);
  // A damaged opening tag is no TextDsa block; detection moves on to the
  // TextMd5 block before it.
  Found f = Detect("text" + TextMd5Block(std::string(32, '1')) + "\r\nKRVSignB" +
                   std::string(80, '0') + "KRVSignA");
  // The TextMd5 closing tag is at offset 44 of 150 bytes, the 99th candidate, so two more bytes
  // after that block would hide it.
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.kind, SignatureKind::TextMd5);
  EXPECT_EQ(f.signedLength, 4u);
}

TEST(SignatureTrailer, BinaryIsTriedFirstThenTextDsaThenTextMd5) {
  const std::string md5Digits = "00112233445566778899aabbccddeeff";
  Found f = Detect("text\n" + TextMd5Block(md5Digits) + "\n");
  ASSERT_TRUE(f.found);
  EXPECT_EQ(f.kind, SignatureKind::TextMd5);
  EXPECT_EQ(f.signedLength, 5u);
  EXPECT_EQ(HexOf(f.value.substr(0, 16)), "00112233445566778899AABBCCDDEEFF");
  EXPECT_EQ(f.value.substr(16), std::string(24, '\x77')) << "the other 24 bytes are left";

  // TextDsa is tried before TextMd5; the binary trailer before both.
  const std::string dsa = TextDsaBlock(HexOf(kSignature));
  // Both blocks are within reach here, as the TextMd5 closing tag is the 97th candidate, so the
  // order of the attempts decides.
  f = Detect(TextMd5Block(md5Digits) + dsa);
  EXPECT_EQ(f.kind, SignatureKind::TextDsa);
  EXPECT_EQ(f.value, kSignature);
  f = Detect(dsa + kSignature + "KRVSignd");
  EXPECT_EQ(f.kind, SignatureKind::BinaryDsa);
  // The text block counts as signed content of the binary trailer.
  EXPECT_EQ(f.signedLength, dsa.size());
}

TEST(SignatureTrailer, AllOutputsMayBeNull) {
  std::string contents = "x" + TextDsaBlock(std::string(80, '0'));
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(contents.data()), static_cast<uint32_t>(contents.size()));
  EXPECT_TRUE(FindSignatureTrailer(stream, nullptr, nullptr, nullptr));
}

TEST(DecodeHexBytes, ReadsPairsTheWayStrtoulDoes) {
  // A minus sign negates the value, and the cast to a byte keeps 0xff of it. The last pair is
  // written as two literals because \05 in one would be a single octal escape.
  const struct {
    const char pair[3];
    uint8_t value;
  } kCases[] = {
      {"ab", 0xab}, {"AB", 0xab}, {"zz", 0}, {"5z", 5}, {" 5", 5},
      {"-1", 0xff}, {"+a", 0x0a}, {"0x", 0}, {"z5", 0}, {"\0" "5", 0},
  };
  for (const auto& c : kCases) {
    // A nonzero start shows that pairs without a digit still store a zero.
    uint8_t out = 0x77;
    DecodeHexBytes(&out, 1, c.pair);
    EXPECT_EQ(out, c.value) << "pair '" << c.pair << "'";
  }
  uint8_t bytes[3];
  DecodeHexBytes(bytes, 3, "0aFf7e");
  EXPECT_EQ(bytes[0], 0x0a);
  EXPECT_EQ(bytes[1], 0xff);
  EXPECT_EQ(bytes[2], 0x7e);
}

TEST(DetectSignatureTrailer, ReadsAFileAndWritesNothingWithoutATrailer) {
  const std::string folder = testing::ScratchFolder();
  const std::string signedFile = folder + "/signed.bin", plain = folder + "/plain.bin";
  const std::string signedContents = "content" + kSignature + "KRVSignd";
  testing::WriteAll(signedFile, testing::Bytes(signedContents.begin(), signedContents.end()));
  testing::WriteAll(plain, testing::Bytes(100, 'x'));

  uint8_t value[40] = {};
  // Start values that differ from the expected results, so the checks below prove that both were
  // written.
  SignatureKind kind = SignatureKind::TextMd5;
  uint32_t length = 99;
  ASSERT_TRUE(DetectSignatureTrailer(Platform::Default(), signedFile.c_str(), value, &kind, &length));
  EXPECT_EQ(kind, SignatureKind::BinaryDsa);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(std::string(value, value + 40), kSignature);

  // The plain file opens but holds no tag, while the missing one fails in Open. Kind and length
  // still hold the signed file's results, so a stray write would show.
  for (const std::string& path : {plain, folder + "/missing"}) {
    uint8_t untouched[40] = {};
    EXPECT_FALSE(DetectSignatureTrailer(Platform::Default(), path.c_str(), untouched, &kind, &length));
    EXPECT_EQ(kind, SignatureKind::BinaryDsa);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(untouched, untouched + 40), std::string(40, '\0'));
  }
}

}  // namespace
}  // namespace qdb
