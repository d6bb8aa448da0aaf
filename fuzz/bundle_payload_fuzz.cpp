// The bundle's payload reader over arbitrary signed content held in memory:
// the footer, every entry header and name, and the extraction of every
// entry, stored or inflated, behind them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bundle/payload_reader.h"
#include "stream/byte_stream.h"

namespace {

// Counts what an entry gives, as the stub's file writer would take it.
class CountingSink : public qdb::EntrySink {
 public:
  bool Write(const uint8_t*, uint32_t size) override {
    if (size == 0 || size > (64u << 10)) std::abort();  // pieces stay bounded
    received += size;
    return true;
  }
  uint64_t received = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> content(data, data + size);  // exactly sized, so overreads show
  qdb::MemoryStream stream;
  if (!stream.Open(content.data(), static_cast<uint32_t>(content.size()))) return 0;
  std::vector<qdb::PayloadEntry> entries;
  const auto end = static_cast<uint32_t>(content.size());
  if (qdb::ReadPayloadIndex(stream, end, qdb::kWindowsUpdaterName, entries) !=
      qdb::PayloadError::kNone) {
    return 0;
  }
  for (const qdb::PayloadEntry& entry : entries) {
    if (entry.dataOffset + entry.storedSize > end) std::abort();  // the index keeps inside
    CountingSink sink;
    const qdb::PayloadError error = qdb::ExtractEntry(stream, entry, sink);
    if (error == qdb::PayloadError::kNone && sink.received != entry.originalSize) std::abort();
    if (error != qdb::PayloadError::kNone && error != qdb::PayloadError::kBadData) std::abort();
  }
  return 0;
}
