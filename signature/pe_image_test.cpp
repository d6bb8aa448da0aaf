#include "signature/pe_image.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "signature/pe_fixture.h"
#include "stream/byte_stream.h"

namespace qdb {
namespace {

using testing::kPeHeaderAt;
using testing::PutLittle;

bool Read(std::string bytes, PeSignatureFields* fields) {
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  return ReadPeSignatureFields(stream, fields);
}

TEST(PeImage, FindsTheFieldsOfBothHeaderForms) {
  for (const bool wide : {false, true}) {
    std::string pe = testing::SmallPeFile(wide);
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
    fields.tableSize = 99;
    EXPECT_FALSE(Read(pe, &fields)) << c.what;
    EXPECT_EQ(fields.tableSize, 99u) << c.what << ": written on failure";
  }
  std::string headerOnly = testing::SmallPeFile(false, 0);
  headerOnly.resize(testing::PeTableEntryAt(false) + 8);
  EXPECT_TRUE(Read(headerOnly, nullptr)) << "the entry's last byte ends the file";
}

TEST(PeImage, BlanksOnlyTheFieldBytesInARead) {
  PeSignatureFields fields;
  fields.checksumOffset = 10;
  fields.tableEntryOffset = 20;
  std::string piece(12, 'x');  // offsets 8 to 19
  BlankPeSignatureFields(fields, 8, reinterpret_cast<uint8_t*>(piece.data()), 12);
  EXPECT_EQ(piece, std::string("xx\0\0\0\0xxxxxx", 12));
  std::string tail(6, 'y');  // offsets 26 to 31: the entry's last two bytes
  BlankPeSignatureFields(fields, 26, reinterpret_cast<uint8_t*>(tail.data()), 6);
  EXPECT_EQ(tail, std::string("\0\0yyyy", 6));
}

}  // namespace
}  // namespace qdb
