/*
 * Checks the three functions that deal with a PE file's signature fields: finding them in both
 * header forms, judging a certificate table strictly, and zeroing the fields in a partial read.
 * The refusal cases make small edits to a well-formed file or entry and hand it over through a
 * MemoryStream, so the text of a failing case tells which rule was lost. Limits are tested from
 * both sides where they matter, such as a file that ends with the entry's last byte or one byte
 * before it.
 */
#include "signature/pe_image.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pe_fixture.h"
#include "stream/byte_stream.h"

namespace qdb {
namespace {

using testing::kPeHeaderAt;
using testing::PutLittle;

// Takes the bytes by value because Open wants a mutable pointer; the copy lives until the read is
// done.
bool Read(std::string bytes, PeSignatureFields* fields) {
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  return ReadPeSignatureFields(stream, fields);
}

TEST(PeImage, FindsTheFieldsOfBothHeaderForms) {
  for (const bool wide : {false, true}) {
    std::string pe = testing::SmallPeFile(wide);
    // Two different values, so that an offset and a size read in the wrong order would show.
    PutLittle(pe, testing::PeTableEntryAt(wide), 0x1234, 4);
    PutLittle(pe, testing::PeTableEntryAt(wide) + 4, 0x56, 4);
    PeSignatureFields fields;
    ASSERT_TRUE(Read(pe, &fields)) << wide;
    EXPECT_EQ(fields.checksumOffset, testing::PeChecksumAt());
    EXPECT_EQ(fields.tableEntryOffset, testing::PeTableEntryAt(wide));
    EXPECT_EQ(fields.tableOffset, 0x1234u);
    EXPECT_EQ(fields.tableSize, 0x56u);
  }
}

TEST(PeImage, RefusesHeadersThatDoNotHoldTogether) {
  const size_t optional = kPeHeaderAt + 24;
  // The certificate entry is the fifth, so in PE32 it spans bytes 128 to 135 of the optional
  // header. A stated size of 0x87 (135) is therefore one byte short, and a count of 4 leaves the
  // entry out. The pointer at size - 10 lies inside the file but leaves too few bytes for the
  // headers.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } kCases[] = {
      {"no MZ", [](std::string& f) { f[1] = 'X'; }},
      {"header pointer past the end", [](std::string& f) { PutLittle(f, 0x3c, f.size() - 10, 4); }},
      {"header pointer that wraps", [](std::string& f) { PutLittle(f, 0x3c, 0xfffffff8, 4); }},
      {"no PE signature", [](std::string& f) { f[kPeHeaderAt + 2] = 'x'; }},
      {"unknown optional header", [=](std::string& f) { PutLittle(f, optional, 0x107, 2); }},
      {"optional header too short for the entry",
       [](std::string& f) { PutLittle(f, kPeHeaderAt + 20, 0x87, 2); }},
      {"four directory entries", [=](std::string& f) { PutLittle(f, optional + 92, 4, 4); }},
      {"file ends inside the entry",
       [](std::string& f) { f.resize(testing::PeTableEntryAt(false) + 7); }},
      {"file ends inside the MZ header", [](std::string& f) { f.resize(0x3e); }},
  };
  for (const auto& c : kCases) {
    std::string pe = testing::SmallPeFile(false);
    c.damage(pe);
    PeSignatureFields fields;
    // A marker value: the fields may be written only once every check has passed, so a refusal
    // must leave it as it was.
    fields.tableSize = 99;
    EXPECT_FALSE(Read(pe, &fields)) << c.what;
    EXPECT_EQ(fields.tableSize, 99u) << c.what << ": written on failure";
  }
  std::string headerOnly = testing::SmallPeFile(false, 0);
  headerOnly.resize(testing::PeTableEntryAt(false) + 8);
  EXPECT_TRUE(Read(headerOnly, nullptr)) << "the entry's last byte ends the file";
}

// A certificate table is taken only when every byte of it is accounted for:
// appended or hidden bytes make it no table at all.
TEST(PeImage, TakesOnlyStrictCertificateTables) {
  using testing::CertificateEntry;
  // Works on its own copy of the table, so the shared samples below stay intact from case to case.
  const auto field = [](std::string table, size_t at, uint32_t value, int size) {
    PutLittle(table, at, value, size);
    return table;
  };
  const std::string one = CertificateEntry(30);     // 40 bytes, no padding
  const std::string padded = CertificateEntry(27);  // 8 + 29 + 3 zeros
  // The DER header takes 4 bytes here, 0x82 and two length bytes, so the entry is 8 + 4 + 1514 =
  // 1526 bytes, padded to 1528.
  const std::string large = CertificateEntry(1514);  // as osslsigncode's: 0x82 length
  const auto withData = [&](std::string table) {
    table.back() = 'x';
    return table;
  };
  // For the padded entry the stored length becomes 40 - 3 = 37. Rounding it up to 8 still gives
  // 40, so the table stays valid.
  const auto unpaddedLength = [&](std::string table) {  // the zeros counted by the table only
    PutLittle(table, 0, static_cast<uint32_t>(table.size() - 3), 4);
    return table;
  };
  // In the 40-byte sample, byte 0 starts the entry's length, byte 4 the revision, byte 6 the type,
  // byte 8 the DER tag, and byte 9 is the DER length, 30. A length of 39 leaves 31 bytes for a DER
  // of 32. A DER length of 22 ends the DER at byte 32, and the 8 bytes left are one more than
  // padding may be. A length of 0 must be refused outright, since the walk over the entries would
  // not move on from it.
  const struct {
    const char* what;
    std::string table;
    uint32_t offset;
    bool strict;
  } kCases[] = {
      {"one entry", one, 0, true},
      {"padded to 8", padded, 0, true},
      {"a long-form length", large, 0, true},
      {"two entries", one + padded, 0, true},
      {"padding the length leaves out", unpaddedLength(padded), 0, true},
      {"grown by zeros", one + std::string(8, '\0'), 0, false},
      {"grown by data", one + std::string(1 << 12, 'j'), 0, false},
      {"padding holds data", withData(padded), 0, false},
      {"misaligned", one, 4, false},
      {"empty", "", 0, false},
      {"revision 1.0", field(one, 4, 0x0100, 2), 0, false},
      {"an X.509 certificate", field(one, 6, 1, 2), 0, false},
      {"length below the header", field(one, 0, 4, 4), 0, false},
      {"length 0", field(one, 0, 0, 4), 0, false},
      {"length past the table", field(one, 0, 48, 4), 0, false},
      {"length short of the DER", field(one, 0, 39, 4), 0, false},
      {"DER longer than the entry", field(one, 9, 31, 1), 0, false},
      {"DER 8 bytes short of the entry", field(one, 9, 22, 1), 0, false},
      {"DER not a SEQUENCE", field(one, 8, 0x31, 1), 0, false},
      {"DER of indefinite length", field(one, 9, 0x80, 1), 0, false},
      {"DER length not in its shortest form", CertificateEntry(29, "\x81\x1d"), 0, false},
      {"DER length with a leading zero", CertificateEntry(1514, std::string("\x83\0\x05\xea", 4)),
       0, false},
      {"DER length of 5 bytes", CertificateEntry(1514, std::string("\x85\0\0\0\x05\xea", 6)),
       0, false},
      {"two entries summing short", field(one + padded, 40, 32, 4), 0, false},
      {"two entries summing long", field(one + one, 40, 48, 4), 0, false},
      {"a second entry of the wrong type", one + field(padded, 6, 1, 2), 0, false},
  };
  for (const auto& c : kCases) {
    // Filler ahead of the table puts it at the case's offset; only the misaligned case needs any.
    std::string file(c.offset, 'h');
    file += c.table;
    MemoryStream stream;
    stream.Open(reinterpret_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
    EXPECT_EQ(IsStrictCertificateTable(stream, c.offset, static_cast<uint32_t>(c.table.size())),
              c.strict)
        << c.what;
  }
  std::string file = one;
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(file.data()), static_cast<uint32_t>(file.size()));
  EXPECT_FALSE(IsStrictCertificateTable(stream, 0, 48)) << "a table past the file's end";
  // The offset is a multiple of 8, so alignment does not refuse it. Added in 32 bits, 0xfffffff8 +
  // 40 would come to 32, inside the file; the 64-bit sum lies far past it.
  EXPECT_FALSE(IsStrictCertificateTable(stream, 0xfffffff8, 40)) << "an offset that wraps";
}

TEST(PeImage, BlanksOnlyTheFieldBytesInARead) {
  PeSignatureFields fields;
  fields.checksumOffset = 10;
  fields.tableEntryOffset = 20;
  // The checksum at 10 to 13 falls on indexes 2 to 5 of this piece, and the table entry starts at
  // 20, just after its end.
  std::string piece(12, 'x');  // offsets 8 to 19
  BlankPeSignatureFields(fields, 8, reinterpret_cast<uint8_t*>(piece.data()), 12);
  EXPECT_EQ(piece, std::string("xx\0\0\0\0xxxxxx", 12));
  std::string tail(6, 'y');  // offsets 26 to 31: the entry's last two bytes
  BlankPeSignatureFields(fields, 26, reinterpret_cast<uint8_t*>(tail.data()), 6);
  EXPECT_EQ(tail, std::string("\0\0yyyy", 6));
}

}  // namespace
}  // namespace qdb
