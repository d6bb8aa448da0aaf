// The embedded blocks must be byte for byte what the Windows resource
// compiler makes of messages.rc, so both builds show the same texts.
#include "resources/string_blocks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace qdb {
namespace {

struct CompiledResource {
  uint16_t type = 0;  // 0 for a resource named by text
  uint16_t name = 0;
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
}
uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The entries of a .res file: each a data size, a header size, type and name
// (0xFFFF and an ordinal, or text), and 16 bytes whose bytes 6..7 are the
// language; data follows the header; entries start on 4-byte boundaries.
std::vector<CompiledResource> ReadResFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<CompiledResource> resources;
  for (size_t at = 0; at + 32 <= bytes.size();) {
    const uint32_t dataSize = Read32(bytes, at);
    const uint32_t headerSize = Read32(bytes, at + 4);
    EXPECT_LE(at + headerSize + dataSize, bytes.size());
    if (at + headerSize + dataSize > bytes.size()) break;
    CompiledResource resource;
    if (Read16(bytes, at + 8) == 0xFFFF) {
      resource.type = Read16(bytes, at + 10);
      if (Read16(bytes, at + 12) == 0xFFFF) resource.name = Read16(bytes, at + 14);
    }
    resource.language = Read16(bytes, at + headerSize - 10);
    resource.data.assign(bytes.begin() + at + headerSize, bytes.begin() + at + headerSize + dataSize);
    resources.push_back(resource);
    at = (at + headerSize + dataSize + 3) & ~size_t{3};
  }
  return resources;
}

constexpr uint16_t kStringTable = 6;

TEST(EmbeddedStringBlock, SameBytesAsTheResourceCompilerMakes) {
  const std::vector<CompiledResource> compiled = ReadResFile(QDB_MESSAGES_RES);
  int stringBlocks = 0;
  for (const CompiledResource& resource : compiled) {
    if (resource.data.empty()) continue;  // the file's leading empty entry
    ASSERT_EQ(resource.type, kStringTable) << "the message table is the only resource";
    ++stringBlocks;
    const ResourceBlock embedded = EmbeddedStringBlock(resource.name, resource.language);
    ASSERT_NE(embedded.data, nullptr) << resource.name << " in " << resource.language;
    EXPECT_EQ(std::vector<uint8_t>(embedded.data, embedded.data + embedded.size), resource.data)
        << "block " << resource.name << " in " << resource.language;
  }
  EXPECT_EQ(stringBlocks, 4);  // blocks 9 and 17, Czech and English
}

TEST(EmbeddedStringBlock, NoOtherBlocks) {
  int found = 0;
  for (uint32_t block = 0; block <= 0xFFFF; ++block) {
    for (uint16_t language : {0, 1029, 1033, 1051}) {
      found += EmbeddedStringBlock(static_cast<uint16_t>(block), language).data != nullptr;
    }
  }
  EXPECT_EQ(found, 4);
  EXPECT_NE(EmbeddedStringBlock(9, 1029).data, nullptr);
  EXPECT_NE(EmbeddedStringBlock(17, 1033).data, nullptr);
}

}  // namespace
}  // namespace qdb
