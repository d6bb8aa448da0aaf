/*
 * Reads a payload in two stages. ReadPayloadIndex starts at the footer, walks the entry headers
 * and records where each entry's data lies, without reading that data. ExtractEntry later seeks to
 * one entry and passes its bytes to a sink in pieces, relying on the bounds the index has checked.
 * Both stages move the position of the stream they share, so each seeks before it reads. A failure
 * comes back as a PayloadError, and by then the sink may hold part of an entry.
 */
#include "bundle/payload_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "bundle/entry_names.h"
#include "stream/byte_stream.h"
#include "stream/little_endian.h"

namespace qdb {
namespace {

// Data is read and inflated in pieces of this size, so the buffers do not grow with the entry.
constexpr uint32_t kPieceSize = 64 << 10;

// Positions are 32-bit in the stream layer; every one used here lies below
// the end of the signed content, which ReadPayloadIndex keeps below 2 GiB.
bool SeekTo(ByteStream& stream, uint64_t offset) {
  // Seek reports the position reached, so any other value than the one asked for is a failure.
  return stream.Seek(static_cast<int32_t>(offset), SeekOrigin::Begin) == offset;
}

// `count` bytes, read until they are all there.
bool ReadExact(ByteStream& stream, uint8_t* buffer, uint32_t count) {
  while (count > 0) {
    uint32_t got = 0;
    // A read of zero bytes means the data ended early; going on would loop forever. A count above
    // the request would make the subtraction below wrap.
    if (!stream.Read(buffer, count, &got) || got == 0 || got > count) return false;
    buffer += got;
    count -= got;
  }
  return true;
}

struct Footer {
  uint64_t payloadOffset;
  uint64_t payloadSize;
  uint32_t entryCount;
};

// The magic is compared before any field is looked at, so a file without a payload gives kNoFooter
// and not kBadFooter.
PayloadError ReadFooter(ByteStream& stream, uint32_t footerAt, Footer& footer) {
  uint8_t bytes[kPayloadFooterSize];
  if (!SeekTo(stream, footerAt) || !ReadExact(stream, bytes, sizeof bytes)) {
    return PayloadError::kUnreadable;
  }
  if (std::memcmp(bytes, kPayloadMagic, sizeof kPayloadMagic) != 0) return PayloadError::kNoFooter;
  footer.payloadOffset = LoadLe64(bytes + 8);
  footer.payloadSize = LoadLe64(bytes + 16);
  footer.entryCount = LoadLe32(bytes + 24);
  const uint32_t reserved = LoadLe32(bytes + 28);
  // The offset is compared with `footerAt` before the subtraction, which therefore cannot wrap.
  // With the footer at 1000 and an offset of 600, the only size accepted is 400.
  if (reserved != 0 || footer.payloadOffset < kMinPayloadOffset ||
      footer.payloadOffset > footerAt || footer.payloadSize != footerAt - footer.payloadOffset) {
    return PayloadError::kBadFooter;
  }
  if (footer.entryCount == 0 || footer.entryCount > kMaxPayloadEntries) {
    return PayloadError::kBadEntryCount;
  }
  return PayloadError::kNone;
}

// Works on the header alone, before any data is read. Stored data must have two equal sizes; for
// deflated data only the upper limit applies here, and Inflate later compares the real output with
// originalSize.
PayloadError CheckSizes(const PayloadEntry& entry) {
  if (entry.method == kMethodStored) {
    return entry.originalSize == entry.storedSize ? PayloadError::kNone : PayloadError::kBadSize;
  }
  if (entry.method != kMethodDeflated) return PayloadError::kBadMethod;
  return entry.originalSize <= kMaxInflatedSize ? PayloadError::kNone : PayloadError::kBadSize;
}

// The entry whose header starts at `at`, which lies before `end`.
PayloadError ReadEntryHeader(ByteStream& stream, uint64_t at, uint64_t end, PayloadEntry& entry) {
  uint8_t header[kEntryHeaderSize];
  // The bounds are tested by subtracting from `end`, never by adding to `at`, because a storedSize
  // near 2^64 would make a sum wrap and seem to fit. When an entry count is too high, `at` can
  // equal `end`; the difference is then 0 and the header is refused.
  if (end - at < kEntryHeaderSize) return PayloadError::kEntryOutside;
  if (!SeekTo(stream, at) || !ReadExact(stream, header, sizeof header)) {
    return PayloadError::kUnreadable;
  }
  entry.storedSize = LoadLe64(header);
  entry.originalSize = LoadLe64(header + 8);
  entry.method = header[16];
  const uint8_t nameLength = header[17];
  const uint64_t nameAt = at + kEntryHeaderSize;
  if (end - nameAt < nameLength) return PayloadError::kEntryOutside;
  entry.name.resize(nameLength);
  if (!ReadExact(stream, reinterpret_cast<uint8_t*>(entry.name.data()), nameLength)) {
    return PayloadError::kUnreadable;
  }
  entry.dataOffset = nameAt + nameLength;
  // With `end` at 1000, a header at 600 and the 13-byte name "qdbupdate.exe", the data starts at
  // 600 + 18 + 13 = 631, so storedSize may be at most 369.
  if (end - entry.dataOffset < entry.storedSize) return PayloadError::kEntryOutside;
  return CheckSizes(entry);
}

// The name's form is tested first, so the set receives plain ASCII names only. The updater's name
// is compared exactly: "QDBUPDATE.EXE" is not accepted for "qdbupdate.exe".
PayloadError CheckName(const PayloadEntry& entry, bool first, std::string_view updaterName,
                       EntryNameSet& names) {
  if (!IsPlainFileName(entry.name)) return PayloadError::kBadName;
  if (first && entry.name != updaterName) return PayloadError::kNotUpdater;
  return names.Add(entry.name) ? PayloadError::kNone : PayloadError::kDuplicateName;
}

// At most 7 bytes, all zero, between the last entry and the footer.
PayloadError CheckPadding(ByteStream& stream, uint64_t at, uint64_t end) {
  // Refusing 8 or more bytes here also keeps `count` within the buffer below. A count of 0 reads
  // nothing and passes.
  if (end - at >= kPayloadAlignment) return PayloadError::kTrailingBytes;
  uint8_t padding[kPayloadAlignment] = {};
  const auto count = static_cast<uint32_t>(end - at);
  if (!SeekTo(stream, at) || !ReadExact(stream, padding, count)) return PayloadError::kUnreadable;
  for (uint32_t i = 0; i < count; ++i) {
    if (padding[i] != 0) return PayloadError::kTrailingBytes;
  }
  return PayloadError::kNone;
}

// zlib's stream state, ended on every path.
class Inflater {
 public:
  // inflateInit reads the allocator and input fields, so `stream_` has to be zeroed beforehand, as
  // its initialiser does.
  Inflater() { ok_ = inflateInit(&stream_) == Z_OK; }
  ~Inflater() {
    // inflateEnd may follow only a successful inflateInit.
    if (ok_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

PayloadError CopyStored(ByteStream& stream, const PayloadEntry& entry, EntrySink& sink,
                        std::vector<uint8_t>& piece) {
  // An entry of 150000 bytes goes out as pieces of 65536, 65536 and 18928. An empty one never
  // calls the sink.
  for (uint64_t left = entry.storedSize; left > 0;) {
    const auto count = static_cast<uint32_t>(std::min<uint64_t>(left, piece.size()));
    if (!ReadExact(stream, piece.data(), count)) return PayloadError::kUnreadable;
    if (!sink.Write(piece.data(), count)) return PayloadError::kSinkFailed;
    left -= count;
  }
  return PayloadError::kNone;
}

// Alternates between refilling the input and emptying the output until zlib reports the end of the
// stream. `inLeft` counts stored bytes not yet read from the file, `outLeft` the original bytes
// still owed to the sink.
PayloadError Inflate(ByteStream& stream, const PayloadEntry& entry, EntrySink& sink,
                     std::vector<uint8_t>& piece) {
  Inflater inflater;
  if (!inflater.ok()) return PayloadError::kBadData;
  z_stream& z = inflater.stream();
  std::vector<uint8_t> out(kPieceSize);
  uint64_t inLeft = entry.storedSize, outLeft = entry.originalSize;
  for (int status = Z_OK; status != Z_STREAM_END;) {
    // Refilled only when used up: one input piece can expand to many output pieces, and zlib keeps
    // its place in `next_in` between calls.
    if (z.avail_in == 0) {
      if (inLeft == 0) return PayloadError::kBadData;  // the stream runs short
      const auto count = static_cast<uint32_t>(std::min<uint64_t>(inLeft, piece.size()));
      if (!ReadExact(stream, piece.data(), count)) return PayloadError::kUnreadable;
      z.next_in = piece.data();
      z.avail_in = count;
      inLeft -= count;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    status = inflate(&z, Z_NO_FLUSH);
    // This also refuses Z_NEED_DICT, as no preset dictionary is supplied.
    if (status != Z_OK && status != Z_STREAM_END) return PayloadError::kBadData;
    const uint32_t produced = static_cast<uint32_t>(out.size()) - z.avail_out;
    // Compared before the write, so the sink never gets more than originalSize bytes, however far
    // the stream would expand.
    if (produced > outLeft) return PayloadError::kBadData;  // the stream runs long
    if (produced > 0 && !sink.Write(out.data(), produced)) return PayloadError::kSinkFailed;
    outLeft -= produced;
  }
  // Exactly the stored bytes and exactly the original size.
  return inLeft == 0 && z.avail_in == 0 && outLeft == 0 ? PayloadError::kNone
                                                        : PayloadError::kBadData;
}

}  // namespace

const char* PayloadErrorText(PayloadError error) {
  switch (error) {
    case PayloadError::kNone: return "valid";
    case PayloadError::kUnreadable: return "the file cannot be read";
    case PayloadError::kNoFooter: return "no payload footer";
    case PayloadError::kBadFooter: return "the payload footer does not fit the file";
    case PayloadError::kBadEntryCount: return "the entry count is out of range";
    case PayloadError::kEntryOutside: return "an entry reaches past the payload";
    case PayloadError::kBadName: return "an entry name is not a plain file name";
    case PayloadError::kDuplicateName: return "two entries have the same name";
    case PayloadError::kNotUpdater: return "the first entry is not the updater";
    case PayloadError::kBadMethod: return "an entry has an unknown method";
    case PayloadError::kBadSize: return "an entry's sizes do not agree";
    case PayloadError::kTrailingBytes: return "bytes follow the last entry";
    case PayloadError::kBadData: return "an entry does not inflate to its size";
    case PayloadError::kSinkFailed: return "an entry could not be written";
  }
  // Reached by a value that has no case above.
  return "?";
}

// On failure `entries` keeps those accepted before the fault. ExamineBundle still uses the first
// of them to find where the stub ends.
PayloadError ReadPayloadIndex(ByteStream& stream, uint32_t contentEnd,
                              std::string_view updaterName, std::vector<PayloadEntry>& entries) {
  entries.clear();
  // The smallest content is 64 + 32 = 96 bytes. The upper limit keeps every offset within the
  // signed 32-bit argument of Seek, which SeekTo casts to.
  if (contentEnd < kMinPayloadOffset + kPayloadFooterSize ||
      contentEnd > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return PayloadError::kNoFooter;
  }
  const uint32_t footerAt = contentEnd - kPayloadFooterSize;
  Footer footer{};
  if (PayloadError error = ReadFooter(stream, footerAt, footer); error != PayloadError::kNone) {
    return error;
  }
  EntryNameSet names;
  uint64_t at = footer.payloadOffset;
  for (uint32_t i = 0; i < footer.entryCount; ++i) {
    PayloadEntry entry;
    PayloadError error = ReadEntryHeader(stream, at, footerAt, entry);
    if (error == PayloadError::kNone) error = CheckName(entry, i == 0, updaterName, names);
    if (error != PayloadError::kNone) return error;
    // Entries lie back to back, so the next header starts where this data ends. ReadEntryHeader
    // has already made sure that this is not past the footer.
    at = entry.dataOffset + entry.storedSize;
    entries.push_back(std::move(entry));
  }
  return CheckPadding(stream, at, footerAt);
}

// `entry` has to come from ReadPayloadIndex over the same stream: its offset and storedSize are
// not tested again, and any method but deflated is copied as stored.
PayloadError ExtractEntry(ByteStream& stream, const PayloadEntry& entry, EntrySink& sink) {
  if (!SeekTo(stream, entry.dataOffset)) return PayloadError::kUnreadable;
  std::vector<uint8_t> piece(kPieceSize);
  return entry.method == kMethodDeflated ? Inflate(stream, entry, sink, piece)
                                         : CopyStored(stream, entry, sink, piece);
}

}  // namespace qdb
