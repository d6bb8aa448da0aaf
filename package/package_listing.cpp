/*
 * Walks the outer chunks of description data and, for each whole PART, opens a second stream over
 * its body and walks that in turn, keeping the parts that end up with a NAME.
 */
#include "package/package_listing.h"

#include "package/chunk_walk.h"
#include "package/package_reader.h"

namespace qdb {
namespace {

// The NAME, TYPE and VERS of one whole PART, read from its body.
NamedPart ListPart(MemoryStream& part) {
  NamedPart named;
  WalkChunks(part, [&](const Chunk& chunk) {
    if (!chunk.whole) return;
    // A VERS of another length leaves the version at -1, or at what an earlier 4-byte VERS gave
    // it.
    if (chunk.tag == kTagVers && chunk.length == 4) {
      named.version = static_cast<int32_t>(part.ReadUInt32());
    } else if (chunk.tag == kTagName || chunk.tag == kTagType) {
      const auto* value = reinterpret_cast<const char*>(part.GetBlock(chunk.length));
      (chunk.tag == kTagName ? named.name : named.type).assign(value, chunk.length);
    }
  });
  return named;
}

}  // namespace

std::vector<NamedPart> ListNamedParts(uint8_t* data, uint32_t size) {
  std::vector<NamedPart> parts;
  MemoryStream outer;
  if (!outer.Open(data, size)) return parts;
  WalkChunks(outer, [&](const Chunk& chunk) {
    if (chunk.tag != kTagPart || !chunk.whole) return;
    MemoryStream body;
    body.Open(outer.GetBlock(chunk.length), chunk.length);
    NamedPart part = ListPart(body);
    if (!part.name.empty()) parts.push_back(std::move(part));
  });
  return parts;
}

}  // namespace qdb
