/*
 * Runs ReadPeHeaders over small generated PE files: intact ones of both forms must give the
 * expected offsets and counts, and damaged ones must give nullopt. The damage covers each step in
 * turn, from the MZ header through the signature and the magic to the directory count.
 */
#include "signature/pe_headers.h"

#include <functional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/pe_fixture.h"

namespace qdb {
namespace {

using testing::kPeHeaderAt;
using testing::PutLittle;

std::optional<PeHeaders> Read(const std::string& file) {
  return ReadPeHeaders(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
}

TEST(PeHeaders, GivesTheOffsetsOfBothForms) {
  for (const bool wide : {false, true}) {
    std::string pe = testing::SmallPeFile(wide);
    PutLittle(pe, kPeHeaderAt + 6, 3, 2);  // sections
    const auto headers = Read(pe);
    ASSERT_TRUE(headers) << wide;
    const uint64_t optional = kPeHeaderAt + 24;
    EXPECT_EQ(headers->machine, wide ? 0x8664u : 0x14cu);
    EXPECT_EQ(headers->plus, wide);
    EXPECT_EQ(headers->sectionCount, 3u);
    EXPECT_EQ(headers->optionalHeader, optional);
    // The section table follows 16 directory entries of 8 bytes: 112 + 128 = 0xf0 for PE32+, 96 +
    // 128 = 0xe0 for PE32.
    EXPECT_EQ(headers->sections, optional + (wide ? 0xf0 : 0xe0));
    EXPECT_EQ(headers->dataDirectories, optional + (wide ? 112 : 96));
    EXPECT_EQ(headers->dataDirectoryCount, 16u);
  }
}

TEST(PeHeaders, RefusesHeadersCutShortOrOutOfShape) {
  // The cases damage a PE32+ file, whose directory begins 112 bytes into the optional header. That
  // makes 111 the largest value to refuse, both as the stated size and as the bytes left in the
  // file.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } kCases[] = {
      {"file ends inside the MZ header", [](std::string& f) { f.resize(kMzHeaderSize - 1); }},
      {"header pointer past the end", [](std::string& f) { PutLittle(f, 0x3c, 0xfffffff8, 4); }},
      {"no PE signature", [](std::string& f) { f[kPeHeaderAt + 3] = 'x'; }},
      {"unknown optional header", [](std::string& f) { PutLittle(f, kPeHeaderAt + 24, 0x107, 2); }},
      {"optional header size short of the data directory",
       [](std::string& f) { PutLittle(f, kPeHeaderAt + 20, 111, 2); }},
      {"file ends inside the directory count",
       [](std::string& f) { f.resize(kPeHeaderAt + 24 + 111); }},
  };
  for (const auto& c : kCases) {
    std::string pe = testing::SmallPeFile(true);
    c.damage(pe);
    EXPECT_FALSE(Read(pe)) << c.what;
  }
}

}  // namespace
}  // namespace qdb
