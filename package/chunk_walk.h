// The chunks of description data: a tag and a length, four bytes each and
// little-endian, then `length` bytes of body; a PART's body holds chunks of
// its own. The reader, the listing and qdbtool's dump all walk them here.
#pragma once

#include <cstdint>

#include "stream/byte_stream.h"

namespace qdb {

struct Chunk {
  uint32_t offset;  // of the tag
  uint32_t tag;
  uint32_t length;
  uint64_t next;  // 64-bit: a length near 2^32 must not wrap back
  bool whole;     // header and body lie inside the data
};

// Reads the header at the stream's position and leaves the stream at the
// body. Bytes missing from a header cut short read as zeros.
inline Chunk ReadChunkHeader(MemoryStream& stream) {
  Chunk chunk;
  chunk.offset = stream.position;
  chunk.tag = stream.ReadUInt32();
  chunk.length = stream.ReadUInt32();
  chunk.next = uint64_t{stream.position} + chunk.length;
  const uint32_t size = stream.GetSize();
  chunk.whole = uint64_t{chunk.offset} + 8 <= size && chunk.next <= size;
  return chunk;
}

// Calls visit(chunk) for each chunk from the stream's position to its end,
// with the stream at the chunk's body. A chunk that is not whole is the last.
template <typename Visit>
void WalkChunks(MemoryStream& stream, Visit visit) {
  while (stream.position < stream.GetSize()) {
    const Chunk chunk = ReadChunkHeader(stream);
    visit(chunk);
    if (chunk.next > stream.GetSize()) return;
    stream.Seek(static_cast<int32_t>(static_cast<uint32_t>(chunk.next)), SeekOrigin::Begin);
  }
}

}  // namespace qdb
