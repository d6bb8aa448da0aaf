/*
 * Lists the named parts of a package held in memory by walking tagged chunks at two levels: the
 * outer walk finds the parts, and the same walk over a part's body collects its fields.
 */
#include "tools/package_listing.h"

#include "package/package_reader.h"
#include "stream/little_endian.h"

namespace qdb::tool {

namespace {

// Calls visit(tag, body, length) for each whole chunk of data[0, size).
template <typename Visit>
void ForEachChunk(const uint8_t* data, uint32_t size, Visit visit) {
  // at never passes size, so these unsigned subtractions cannot wrap. With size 20, a first length
  // of 4 moves at to 12, which leaves room for one bare header.
  for (uint32_t at = 0; size - at >= 8;) {
    const uint32_t length = LoadLe32(data + at + 4);
    if (length > size - at - 8) return;
    visit(LoadLe32(data + at), data + at + 8, length);
    at += 8 + length;
  }
}

}  // namespace

std::vector<NamedPart> ListNamedParts(const uint8_t* data, uint32_t size) {
  std::vector<NamedPart> parts;
  ForEachChunk(data, size, [&](uint32_t tag, const uint8_t* body, uint32_t length) {
    if (tag != kTagPart) return;
    NamedPart part;
    ForEachChunk(body, length, [&](uint32_t inner, const uint8_t* value, uint32_t valueLength) {
      const std::string text(reinterpret_cast<const char*>(value), valueLength);
      if (inner == kTagName) part.name = text;
      if (inner == kTagType) part.type = text;
      if (inner == kTagVers && valueLength == 4) part.version = static_cast<int32_t>(LoadLe32(value));
    });
    if (!part.name.empty()) parts.push_back(part);
  });
  return parts;
}

}  // namespace qdb::tool
