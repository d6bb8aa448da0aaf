/*
 * Turns a list of files into the entries, padding and footer that follow a stub. The names are
 * checked as a whole before the first byte is written; then each file is deflated once just to
 * learn its sizes, because the header that holds them goes out ahead of the data, and is read
 * again to write it. All output passes through one function that keeps the running file offset,
 * from which the data offsets, the padding and the footer are derived. The first failure sets the
 * error text and ends the work, and what has been written by then stays in the output.
 */
#include "bundle/payload_writer.h"

#include <zlib.h>

#include <fstream>
#include <limits>

#include "bundle/entry_names.h"

namespace qdb {
namespace {

constexpr size_t kPieceSize = 64 << 10;
// Measuring and writing share this level; with different ones the two deflated sizes would not
// match.
constexpr int kDeflateLevel = 9;
// The largest bundle the reader takes: its positions are 31-bit.
constexpr uint64_t kMaxBundleSize = std::numeric_limits<int32_t>::max();

// Lowest byte first, whatever the machine's own order: 3 in 4 bytes becomes 03 00 00 00.
void PutLittleEndian(std::string& out, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// Each piece of the file at `path`, in order; false when it cannot be read.
template <typename Take>
bool ForEachPiece(const std::string& path, Take take) {
  // Also returns false when `take` refuses a piece, so a caller whose `take` can fail has to tell
  // the two apart. An empty file gives true without a call.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<char> piece(kPieceSize);
  while (in) {
    // The last, short read sets both the eof and fail bits, which is the normal end here; gcount
    // tells how much of the piece is filled. A file of exactly 65536 bytes needs a second read,
    // which yields 0 bytes and is not passed on.
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    if (in.bad()) return false;
    if (in.gcount() > 0 && !take(reinterpret_cast<const uint8_t*>(piece.data()),
                                 static_cast<size_t>(in.gcount()))) {
      return false;
    }
  }
  return in.eof();
}

// Deflates the file at `path` into `emit` (null: only counted). Sets the
// original and deflated sizes.
template <typename Emit>
bool Deflate(const std::string& path, Emit emit, uint64_t& originalSize, uint64_t& deflatedSize) {
  z_stream z{};
  if (deflateInit(&z, kDeflateLevel) != Z_OK) return false;
  std::vector<uint8_t> out(kPieceSize);
  originalSize = deflatedSize = 0;
  // Runs deflate until it leaves room in the buffer, as a full one may mean that more output is
  // waiting. When finishing, it goes on until the stream's end is reported.
  auto drain = [&](int flush) {
    int status;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      status = deflate(&z, flush);
      const size_t produced = out.size() - z.avail_out;
      deflatedSize += produced;
      // Only Z_STREAM_ERROR counts as a failure. Z_BUF_ERROR merely says there was nothing left to
      // do, as after output that filled the buffer exactly.
      if (status == Z_STREAM_ERROR || !emit(out.data(), produced)) return false;
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return true;
  };
  const bool read = ForEachPiece(path, [&](const uint8_t* data, size_t size) {
    originalSize += size;
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = static_cast<uInt>(size);
    return drain(Z_NO_FLUSH);
  });
  // After a failed read the stream is not finished, but deflateEnd below still runs and frees its
  // memory.
  const bool finished = read && drain(Z_FINISH);
  deflateEnd(&z);
  return finished;
}

// Call Add for each file in order, then Finish once, and stop at the first false.
class PayloadWriter {
 public:
  PayloadWriter(std::ostream& out, uint64_t offset, std::string& error)
      : out_(out), firstOffset_(offset), offset_(offset), error_(error) {}

  bool Add(const PayloadFile& file, std::vector<PayloadEntry>& entries) {
    PayloadEntry entry{file.name, kMethodDeflated, 0, 0, 0};
    uint64_t deflated = 0;
    if (!Deflate(file.path, [](const uint8_t*, size_t) { return true; }, entry.originalSize,
                 deflated)) {
      return Fail("cannot read " + file.path);
    }
    // Deflate when it saves at least an eighth, and the inflated size fits.
    const bool worth = deflated <= entry.originalSize - entry.originalSize / 8 &&
                       entry.originalSize <= kMaxInflatedSize;
    entry.method = worth ? kMethodDeflated : kMethodStored;
    entry.storedSize = worth ? deflated : entry.originalSize;
    std::string header;
    PutLittleEndian(header, entry.storedSize, 8);
    PutLittleEndian(header, entry.originalSize, 8);
    header += static_cast<char>(entry.method);
    header += static_cast<char>(entry.name.size());
    header += entry.name;
    if (!Put(reinterpret_cast<const uint8_t*>(header.data()), header.size())) return false;
    // Read after the header went out, when offset_ has moved to the first byte of data.
    entry.dataOffset = offset_;
    if (!PutData(file.path, entry)) return false;
    // Added only once its data is written, so after a failure the list holds just the complete
    // entries.
    entries.push_back(std::move(entry));
    return true;
  }

  // Zero padding, then the footer, which ends the file on a multiple of 8.
  bool Finish(uint32_t entryCount) {
    // At offset 1001 with a 32-byte footer, 1033 % 8 is 1, so 7 zeros follow and the file ends at
    // 1040. At 1000 the outer remainder turns 8 into 0.
    const uint64_t padding =
        (kPayloadAlignment - (offset_ + kPayloadFooterSize) % kPayloadAlignment) % kPayloadAlignment;
    std::string tail(padding, '\0');
    tail.append(kPayloadMagic, sizeof kPayloadMagic);
    PutLittleEndian(tail, firstOffset_, 8);
    PutLittleEndian(tail, offset_ + padding - firstOffset_, 8);
    PutLittleEndian(tail, entryCount, 4);
    PutLittleEndian(tail, 0, 4);
    // A buffered stream may report a failed write only when it is flushed.
    return Put(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()) &&
           (out_.flush() ? true : Fail("cannot write the bundle"));
  }

 private:
  // The data as measured; a file that changed meanwhile is an error.
  bool PutData(const std::string& path, const PayloadEntry& entry) {
    uint64_t original = 0, stored = 0;
    auto put = [this](const uint8_t* data, size_t size) { return Put(data, size); };
    const bool read = entry.method == kMethodDeflated
                          ? Deflate(path, put, original, stored)
                          : ForEachPiece(path, [&](const uint8_t* data, size_t size) {
                              original += size;
                              stored += size;
                              // Compared before writing, so a stored file that has grown never
                              // puts out more than its header announced.
                              return stored <= entry.storedSize && put(data, size);
                            });
    // A failed Put also makes the read return false; its own reason is already set and must not be
    // taken for a read error.
    if (!error_.empty()) return false;
    if (!read) return Fail("cannot read " + path);
    if (original != entry.originalSize || stored != entry.storedSize) {
      return Fail(path + " changed while the bundle was written");
    }
    return true;
  }

  bool Put(const uint8_t* data, size_t size) {
    // Every write has to leave room for a footer and padding below the limit, so the check comes
    // before any byte goes out.
    if (offset_ + size + kPayloadFooterSize + kPayloadAlignment > kMaxBundleSize) {
      return Fail("the bundle would reach 2 GiB");
    }
    if (!out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size))) {
      return Fail("cannot write the bundle");
    }
    offset_ += size;
    return true;
  }

  bool Fail(std::string why) {
    // The first reason is kept, as later ones are only its consequences.
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  std::ostream& out_;
  const uint64_t firstOffset_;
  uint64_t offset_;
  // Must be empty at the start, because PutData takes any text in it as a failed write.
  std::string& error_;
};

bool CheckNames(const std::vector<PayloadFile>& files, std::string_view updaterName,
                std::string& error) {
  // Comes first because files[0] is read next, which an empty list does not have.
  if (files.empty() || files.size() > kMaxPayloadEntries) {
    error = "a bundle holds 1 to 4096 files";
    return false;
  }
  if (files[0].name != updaterName) {
    error = "the first file must be the updater, " + std::string(updaterName);
    return false;
  }
  EntryNameSet names;
  for (const PayloadFile& file : files) {
    if (const char* fault = EntryNameFault(file.name)) {
      error = "\"" + file.name + "\" is not a plain file name: it " + fault;
      return false;
    }
    if (!names.Add(file.name)) {
      error = "\"" + file.name + "\" is in the bundle twice (letter case aside)";
      return false;
    }
  }
  return true;
}

}  // namespace

bool WritePayload(std::ostream& out, uint64_t payloadOffset, const std::vector<PayloadFile>& files,
                  std::string_view updaterName, std::vector<PayloadEntry>& entries,
                  std::string& error) {
  entries.clear();
  error.clear();
  // Nothing has been written yet, so a refused name leaves the output untouched.
  if (!CheckNames(files, updaterName, error)) return false;
  if (payloadOffset < kMinPayloadOffset) {
    error = "the stub is too short";
    return false;
  }
  PayloadWriter writer(out, payloadOffset, error);
  for (const PayloadFile& file : files) {
    if (!writer.Add(file, entries)) return false;
  }
  // The cast loses nothing, as CheckNames has limited the number of files.
  return writer.Finish(static_cast<uint32_t>(files.size()));
}

}  // namespace qdb
