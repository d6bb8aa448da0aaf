// The package description file "prod-kx_pro.qdu": a container with a zlib
// body holding chunks that name the parts the package carries and their
// versions (the layout, byte by byte: docs/formats.md). The reader copies the
// packaged name and version of the qdb and setup parts into their records.
#pragma once

#include <cstdint>

#include "package/part_records.h"
#include "stream/byte_stream.h"
#include "platform/content_buffer.h"

namespace qdb {

class Platform;

// The one status every failure of the reader gives.
constexpr uint32_t PackageFormatError = 0x20000011;

// Where and why a read failed, for qdbtool inspect. `inData` tells whether
// `offset` counts in the inflated description data or in the file.
struct PackageFault {
  bool inData = false;
  uint32_t offset = 0;
  const char* reason = "";
};

// The inflated description data; owned, freed with this object.
struct PackageData {
  ContentBuffer bytes;
  uint32_t size = 0;
};

// Reads the package description file at `path` into `table`. 0, or
// PackageFormatError with `fault` (optional) telling where.
uint32_t ReadPackageDescription(Platform& platform, const char* path,
                                PartRecordTable& table,
                                PackageFault* fault = nullptr);

// The same over an open stream positioned at the container's start.
uint32_t ReadPackageDescriptionFrom(ByteStream& stream, PartRecordTable& table,
                                    PackageFault* fault = nullptr);

// Walks inflated description data (the chunks) into `table`.
uint32_t ReadDescriptionData(uint8_t* data, uint32_t size,
                             PartRecordTable& table,
                             PackageFault* fault = nullptr);

// Opens the file, checks the container and inflates its body.
bool LoadPackageFile(Platform& platform, const char* path, PackageData& data,
                     PackageFault* fault = nullptr);
bool ReadPackageContainer(ByteStream& stream, PackageData& data,
                          PackageFault* fault = nullptr);

// Reads the chunks of one PART body and updates the matching record.
uint32_t ParsePart(MemoryStream& stream, PartRecordTable& table);

// Chunk tags: four ASCII bytes read as one little-endian value.
constexpr uint32_t ChunkTag(const char (&text)[5]) {
  return static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8 |
         static_cast<uint8_t>(text[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}
constexpr uint32_t kTagPart = ChunkTag("PART");
constexpr uint32_t kTagName = ChunkTag("NAME");
constexpr uint32_t kTagType = ChunkTag("TYPE");
constexpr uint32_t kTagVers = ChunkTag("VERS");

constexpr char kPackageMagic[] = "KRVsetupFPkgFile";  // 16 bytes, no terminator
constexpr uint32_t kContainerHeaderSize = 24;

}  // namespace qdb
