// The package description reader. Internally a format error is thrown as a
// FormatFailure and caught at the reader's edge, together with anything else
// (std::bad_alloc included), so every failure leaves as PackageFormatError
// and no exception crosses the reader's interface.
#include "package/package_reader.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qdb {
namespace {

struct FormatFailure {
  uint32_t offset;
  const char* reason;
};

void Report(PackageFault* fault, bool inData, uint32_t offset, const char* reason) {
  if (fault != nullptr) *fault = {inData, offset, reason};
}

// Hands a stream's block back on every path.
class BlockLease {
 public:
  BlockLease(ByteStream& stream, uint8_t* block) : stream_(stream), block_(block) {}
  ~BlockLease() { stream_.ReleaseBlock(block_); }
  BlockLease(const BlockLease&) = delete;
  BlockLease& operator=(const BlockLease&) = delete;
  uint8_t* get() const { return block_; }

 private:
  ByteStream& stream_;
  uint8_t* block_;
};

struct ChunkHeader {
  uint32_t offset;  // of the tag
  uint32_t tag;
  uint32_t length;
  uint64_t next;  // 64-bit: a length near 2^32 must not wrap back
};

ChunkHeader ReadChunkHeader(MemoryStream& stream) {
  ChunkHeader chunk;
  chunk.offset = stream.position;
  chunk.tag = stream.ReadUInt32();
  chunk.length = stream.ReadUInt32();
  chunk.next = uint64_t{stream.position} + chunk.length;
  return chunk;
}

// Moves to the next chunk; false when it lies beyond the end, which ends
// the walk.
bool Advance(MemoryStream& stream, uint64_t next) {
  if (next > stream.GetSize()) return false;
  stream.Seek(static_cast<int32_t>(static_cast<uint32_t>(next)), SeekOrigin::Begin);
  return true;
}

// A NAME or TYPE value: exactly `length` bytes, zeros included.
std::string CopyValue(MemoryStream& stream, const ChunkHeader& chunk,
                      uint32_t base, const char* overrun) {
  BlockLease block(stream, stream.GetBlock(chunk.length));
  if (block.get() == nullptr) throw FormatFailure{base + chunk.offset, overrun};
  return std::string(reinterpret_cast<const char*>(block.get()), chunk.length);
}

// The chunks of one PART body; `partOffset` is the PART's offset in the
// data. Throws for a NAME or TYPE that runs past the body; other faults only
// make the part bad, reported through `bad`.
uint32_t WalkPart(MemoryStream& stream, PartRecordTable& table,
                  uint32_t partOffset, FormatFailure& bad) {
  const uint32_t base = partOffset + 8;
  uint32_t status = 0;
  std::string name, type;
  PackageVersion version = kNoVersion;  // a part without VERS has none
  while (stream.position < stream.GetSize()) {
    const ChunkHeader chunk = ReadChunkHeader(stream);
    if (chunk.tag == kTagName) {
      name = CopyValue(stream, chunk, base, "NAME runs past the end of its PART");
    } else if (chunk.tag == kTagType) {
      type = CopyValue(stream, chunk, base, "TYPE runs past the end of its PART");
    } else if (chunk.tag == kTagVers) {
      if (chunk.length == 4) {
        version = static_cast<PackageVersion>(stream.ReadUInt32());
      } else if (status == 0) {
        status = PackageFormatError;
        bad = {base + chunk.offset, "VERS is not 4 bytes long"};
      }
    }
    if (!Advance(stream, chunk.next)) break;
  }
  if (status == 0 && (name.empty() || type.empty())) {
    status = PackageFormatError;
    bad = {partOffset, name.empty() ? "PART has no NAME" : "PART has no TYPE"};
  }
  PartRecord* record =
      table.PartRecordFor(static_cast<int32_t>(PartTypeFromName(type.c_str())));
  if (record == nullptr) return 0;  // a part the update does not decide on
  if (status == 0) {
    record->packagedVersion = version;
    record->packagedName = std::move(name);
  }
  return status;
}

void ReadPart(MemoryStream& outer, const ChunkHeader& chunk, PartRecordTable& table) {
  uint8_t* body = outer.GetBlock(chunk.length);
  if (body == nullptr) throw FormatFailure{chunk.offset, "PART runs past the end of the data"};
  MemoryStream inner;
  inner.Open(body, chunk.length);
  FormatFailure bad{};
  const uint32_t status = WalkPart(inner, table, chunk.offset, bad);
  inner.Close();
  if (status != 0) throw bad;
}

bool ReadContainer(ByteStream& stream, PackageData& data, PackageFault* fault) {
  uint8_t magic[16] = {};
  uint32_t got = 0;
  if (!stream.Read(magic, 16, &got) || got != 16 ||
      std::memcmp(magic, kPackageMagic, 16) != 0) {
    Report(fault, false, 0, "the file does not start with \"KRVsetupFPkgFile\"");
    return false;
  }
  const uint32_t unpackedSize = stream.ReadUInt32();
  const uint32_t packedSize = stream.ReadUInt32();
  ContentBuffer output = AllocateContentBuffer(unpackedSize);
  BlockLease body(stream, output ? stream.GetBlock(packedSize) : nullptr);
  if (body.get() == nullptr) {
    Report(fault, false, kContainerHeaderSize,
           output ? "packedSize runs past the end of the file" : "out of memory");
    return false;
  }
  uLongf length = unpackedSize;
  if (uncompress(output.get(), &length, body.get(), packedSize) != Z_OK) {
    Report(fault, false, kContainerHeaderSize,
           "the body is not one zlib stream of packedSize bytes inflating to at "
           "most unpackedSize bytes");
    return false;
  }
  data.bytes = std::move(output);
  data.size = static_cast<uint32_t>(length);
  return true;
}

}  // namespace

bool ReadPackageContainer(ByteStream& stream, PackageData& data, PackageFault* fault) {
  try {
    return ReadContainer(stream, data, fault);
  } catch (...) {
    Report(fault, false, kContainerHeaderSize, "out of memory");
    return false;
  }
}

bool LoadPackageFile(Platform& platform, const char* path, PackageData& data,
                     PackageFault* fault) {
  FileStream file(platform);
  if (!file.Open(path)) {
    Report(fault, false, 0, "the file cannot be opened");
    return false;
  }
  const bool loaded = ReadPackageContainer(file, data, fault);
  file.Close();
  return loaded;
}

uint32_t ReadDescriptionData(uint8_t* data, uint32_t size, PartRecordTable& table,
                             PackageFault* fault) {
  MemoryStream outer;
  try {
    if (!outer.Open(data, size)) throw FormatFailure{0, "no description data"};
    while (outer.position < outer.GetSize()) {
      const ChunkHeader chunk = ReadChunkHeader(outer);
      if (chunk.tag == kTagPart) ReadPart(outer, chunk, table);
      if (!Advance(outer, chunk.next)) break;
    }
  } catch (const FormatFailure& failure) {
    Report(fault, true, failure.offset, failure.reason);
    return PackageFormatError;
  } catch (...) {
    Report(fault, true, outer.position, "out of memory");
    return PackageFormatError;
  }
  outer.Close();
  return 0;
}

uint32_t ReadPackageDescriptionFrom(ByteStream& stream, PartRecordTable& table,
                                    PackageFault* fault) {
  PackageData data;
  if (!ReadPackageContainer(stream, data, fault)) return PackageFormatError;
  return ReadDescriptionData(data.bytes.get(), data.size, table, fault);
}

uint32_t ReadPackageDescription(Platform& platform, const char* path,
                                PartRecordTable& table, PackageFault* fault) {
  PackageData data;
  if (!LoadPackageFile(platform, path, data, fault)) return PackageFormatError;
  return ReadDescriptionData(data.bytes.get(), data.size, table, fault);
}

uint32_t ParsePart(MemoryStream& stream, PartRecordTable& table) {
  try {
    FormatFailure bad{};
    return WalkPart(stream, table, 0, bad);
  } catch (...) {
    return PackageFormatError;
  }
}

}  // namespace qdb
