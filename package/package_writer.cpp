/*
 * Turns a list of parts into nested tagged chunks, and wraps a block of bytes, compressed, behind
 * a fixed header. The output of BuildDescriptionData has the form that BuildPackageContainer takes
 * as its data.
 */
#include "package/package_writer.h"

#include <zlib.h>

#include <cstdint>

#include "package/package_reader.h"

namespace qdb {

void AppendUInt32(std::vector<uint8_t>& out, uint32_t value) {
  // The lowest byte goes first whatever the machine's own byte order: 0x12345678 is appended as 78
  // 56 34 12.
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<uint8_t>(value >> shift));
  }
}

void AppendChunk(std::vector<uint8_t>& out, uint32_t tag, std::string_view body) {
  AppendUInt32(out, tag);
  // The length counts the body alone and no padding follows, so a body of "qdb" takes 4 + 4 + 3 =
  // 11 bytes.
  AppendUInt32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
}

std::vector<uint8_t> BuildDescriptionData(const std::vector<PackagePart>& parts) {
  std::vector<uint8_t> data;
  for (const PackagePart& part : parts) {
    std::vector<uint8_t> version;
    AppendUInt32(version, static_cast<uint32_t>(part.version));
    std::vector<uint8_t> body;
    // The type must be 0 to 3: PartTypeName gives nullptr for others, and a string_view cannot be
    // made from that.
    AppendChunk(body, kTagType, PartTypeName(static_cast<int32_t>(part.type)));
    AppendChunk(body, kTagName, part.name);
    AppendChunk(body, kTagVers,
                std::string_view(reinterpret_cast<const char*>(version.data()), version.size()));
    AppendChunk(data, kTagPart,
                std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }
  return data;
}

bool BuildPackageContainer(const std::vector<uint8_t>& data,
                           std::vector<uint8_t>& container) {
  if (data.size() > UINT32_MAX) return false;
  // Goes into compress2 as the buffer's capacity and comes back as the bytes used, so only that
  // prefix is copied below.
  uLongf packedSize = compressBound(data.size());
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, data.data(), data.size(),
                Z_BEST_COMPRESSION) != Z_OK ||
      packedSize > UINT32_MAX) {
    return false;
  }
  // Reached only once compression has succeeded, so a false result leaves the container as it was.
  container.assign(kPackageMagic, kPackageMagic + 16);
  AppendUInt32(container, static_cast<uint32_t>(data.size()));
  AppendUInt32(container, static_cast<uint32_t>(packedSize));
  container.insert(container.end(), packed.begin(), packed.begin() + packedSize);
  return true;
}

}  // namespace qdb
