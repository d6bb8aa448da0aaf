// Heap buffers for a file's bytes and the data inflated from them: filled
// once, read once, possibly hundreds of megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qdb {

struct ContentBufferFree {
  void operator()(uint8_t* bytes) const;
};
using ContentBuffer = std::unique_ptr<uint8_t[], ContentBufferFree>;

// `size` bytes, not cleared, or null when the memory cannot be had. Where
// the system allows it, a large buffer is backed by huge pages: filling one
// in 4 KiB pages costs a page fault per page, which is most of the time
// spent reading a large file that is already cached.
ContentBuffer AllocateContentBuffer(size_t size);

}  // namespace qdb
