/*
 * Content buffers come from malloc and return through free; size 0 still requests one byte, so
 * null means failure.
 */
#include <cstdlib>

#include "platform/content_buffer.h"

namespace qdb {

void ContentBufferFree::operator()(uint8_t* bytes) const { std::free(bytes); }

ContentBuffer AllocateContentBuffer(size_t size) {
  return ContentBuffer(static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size)));
}

}  // namespace qdb
