// The package description reader. Internally a format error is thrown as a
// FormatFailure and caught at the reader's edge, together with anything else
// (std::bad_alloc included), so every failure leaves as PackageFormatError
// and no exception crosses the reader's interface.
#include "package/package_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "package/chunk_walk.h"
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

// A NAME or TYPE value: exactly `length` bytes, zeros included.
std::string CopyValue(MemoryStream& stream, const Chunk& chunk,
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
  WalkChunks(stream, [&](const Chunk& chunk) {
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
  });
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

void ReadPart(MemoryStream& outer, const Chunk& chunk, PartRecordTable& table) {
  uint8_t* body = outer.GetBlock(chunk.length);
  if (body == nullptr) throw FormatFailure{chunk.offset, "PART runs past the end of the data"};
  MemoryStream inner;
  inner.Open(body, chunk.length);
  FormatFailure bad{};
  const uint32_t status = WalkPart(inner, table, chunk.offset, bad);
  inner.Close();
  if (status != 0) throw bad;
}

// Bytes missing at the end of the file read as zeros. Inflation takes them
// from a piece of zeros made when needed, so the block holds only the bytes
// the file has, and the program file holds no zeros for them.
constexpr uint32_t kZeroPieceSize = 64 << 10;

// Inflated output that grows as inflation fills it, never beyond the
// unpackedSize the header allows: the header alone makes the reader allocate
// nothing, and the data costs what it inflates to.
class GrowingOutput {
 public:
  GrowingOutput(uint32_t limit, uint32_t packedPresent)
      : limit_(limit), capacity_(FirstCapacity(limit, packedPresent)),
        bytes_(Allocate(capacity_)) {}

  // Points the stream at the room left; grows first when there is none.
  void Offer(z_stream& z) {
    const size_t used = z.total_out;
    if (used == capacity_ && capacity_ < limit_) {
      const size_t grown = capacity_ > limit_ / 2 ? limit_ : capacity_ * 2;
      ContentBuffer bigger = Allocate(grown);
      std::memcpy(bigger.get(), bytes_.get(), used);
      bytes_ = std::move(bigger);
      capacity_ = grown;
    }
    z.next_out = bytes_.get() + used;
    z.avail_out = static_cast<uInt>(capacity_ - used);
  }
  bool Full(const z_stream& z) const { return z.total_out == limit_; }
  ContentBuffer Take() { return std::move(bytes_); }

 private:
  // A usual deflate ratio over what the file holds, so a real description
  // rarely grows at all.
  static size_t FirstCapacity(uint32_t limit, uint32_t packedPresent) {
    const uint64_t guess = std::max<uint64_t>(uint64_t{packedPresent} * 8, 64 << 10);
    return static_cast<size_t>(std::min<uint64_t>(limit, guess));
  }
  // Never empty, so data of no bytes still has an address.
  static ContentBuffer Allocate(size_t size) {
    ContentBuffer bytes = AllocateContentBuffer(size == 0 ? 1 : size);
    if (!bytes) throw std::bad_alloc();
    return bytes;
  }

  const size_t limit_;
  size_t capacity_;
  ContentBuffer bytes_;
};

// zlib's state comes from operator new like the rest of the reader's
// memory, so running out of it shows the same way wherever it happens.
voidpf InflateAllocate(voidpf, uInt items, uInt size) {
  if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
  return ::operator new(size_t{items} * size, std::nothrow);
}
void InflateFree(voidpf, voidpf address) { ::operator delete(address); }

class InflateSession {
 public:
  InflateSession() {
    z.zalloc = InflateAllocate;
    z.zfree = InflateFree;
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  }
  ~InflateSession() { inflateEnd(&z); }
  InflateSession(const InflateSession&) = delete;
  InflateSession& operator=(const InflateSession&) = delete;
  z_stream z{};
};

// Inflates `packedSize` bytes, the `present` ones of `body` and then zeros,
// with the outcome of zlib's uncompress: the stream must end within those
// bytes and its output fit in unpackedSize, where 0 leaves room for nothing.
PackageData Inflate(uint8_t* body, uint32_t present, uint32_t packedSize,
                    uint32_t unpackedSize) {
  InflateSession session;
  z_stream& z = session.z;
  z.next_in = body;
  z.avail_in = present;
  uint32_t zerosLeft = packedSize - present;
  std::vector<uint8_t> zeros;
  GrowingOutput output(unpackedSize, present);
  for (;;) {
    if (z.avail_in == 0 && zerosLeft > 0) {
      zeros.resize(std::min(zerosLeft, kZeroPieceSize));
      z.next_in = zeros.data();
      z.avail_in = static_cast<uInt>(zeros.size());
      zerosLeft -= z.avail_in;
    }
    output.Offer(z);
    const int result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_STREAM_END) break;
    // No progress: fatal once the input is spent or the output at its limit.
    const bool stuck =
        (z.avail_in == 0 && zerosLeft == 0) || (z.avail_out == 0 && output.Full(z));
    if (result != Z_OK && (result != Z_BUF_ERROR || stuck)) {
      throw FormatFailure{kContainerHeaderSize,
                          "the body is not one zlib stream of packedSize bytes "
                          "inflating to at most unpackedSize bytes"};
    }
  }
  return {output.Take(), static_cast<uint32_t>(z.total_out)};
}

PackageData ReadContainer(ByteStream& stream) {
  uint8_t magic[16] = {};
  uint32_t got = 0;
  if (!stream.Read(magic, 16, &got) || got != 16 ||
      std::memcmp(magic, kPackageMagic, 16) != 0) {
    throw FormatFailure{0, "the file does not start with \"KRVsetupFPkgFile\""};
  }
  const uint32_t unpackedSize = stream.ReadUInt32();
  const uint32_t packedSize = stream.ReadUInt32();
  const uint32_t size = stream.GetSize();
  const uint32_t left = stream.position < size ? size - stream.position : 0;
  const uint32_t present = std::min(packedSize, left);
  BlockLease body(stream, stream.GetBlock(present));
  if (body.get() == nullptr) throw std::bad_alloc();
  return Inflate(body.get(), present, packedSize, unpackedSize);
}

}  // namespace

bool ReadPackageContainer(ByteStream& stream, PackageData& data, PackageFault* fault) {
  try {
    data = ReadContainer(stream);
    return true;
  } catch (const FormatFailure& failure) {
    Report(fault, false, failure.offset, failure.reason);
    return false;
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
    WalkChunks(outer, [&](const Chunk& chunk) {
      if (chunk.tag == kTagPart) ReadPart(outer, chunk, table);
    });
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
