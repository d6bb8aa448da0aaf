#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/content_buffer.h"

namespace qdb {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// Aligned and rounded to whole huge pages, and marked for them: with
// transparent huge pages in "madvise" mode nothing else gets them.
uint8_t* AllocateHuge(size_t size) {
  const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* bytes = std::aligned_alloc(kHugePage, rounded);
  if (bytes != nullptr) madvise(bytes, rounded, MADV_HUGEPAGE);  // only a hint
  return static_cast<uint8_t*>(bytes);
}

}  // namespace

void ContentBufferFree::operator()(uint8_t* bytes) const { std::free(bytes); }

ContentBuffer AllocateContentBuffer(size_t size) {
  if (size >= kHugePage && size <= SIZE_MAX - kHugePage) {
    return ContentBuffer(AllocateHuge(size));
  }
  return ContentBuffer(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
}

}  // namespace qdb
