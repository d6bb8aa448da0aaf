// Builds package description files for qdbtool: the description data (one
// PART chunk per part) and the container around its zlib body.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "package/part_records.h"

namespace qdb {

struct PackagePart {
  PartType type;
  std::string name;
  PackageVersion version;
};

// Appends a 32-bit little-endian value.
void AppendUInt32(std::vector<uint8_t>& out, uint32_t value);
// Appends one chunk: tag, length, body.
void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, std::string_view body);

// PART chunks holding TYPE, NAME and VERS, in the order given.
std::vector<uint8_t> BuildDescriptionData(const std::vector<PackagePart>& parts);

// The container: magic, unpackedSize, packedSize and the body compressed
// by zlib. False when a size does not fit the header's 32-bit fields.
bool BuildPackageContainer(const std::vector<uint8_t>& data,
                           std::vector<uint8_t>& container);

}  // namespace qdb
