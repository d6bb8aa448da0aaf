// MemoryStream: walks a caller's buffer; blocks are sub-ranges of it, so
// nested streams over one buffer cost no copies.
#include <cstring>

#include "stream/byte_stream.h"

namespace qdb {

bool MemoryStream::Open(uint8_t* data, uint32_t dataSize) {
  if (isOpen_ || data == nullptr) return false;
  buffer_ = data;
  size = dataSize;
  position = 0;
  isOpen_ = true;
  return true;
}

bool MemoryStream::Read(uint8_t* dst, uint32_t count, uint32_t* bytesRead) {
  if (!isOpen_ || position >= size) return false;
  const uint32_t n = count < size - position ? count : size - position;
  std::memcpy(dst, buffer_ + position, n);
  if (bytesRead != nullptr) *bytesRead = n;
  position += n;
  return true;
}

bool MemoryStream::Write(const uint8_t* src, uint32_t count,
                         uint32_t* bytesWritten) {
  if (!isOpen_ || position >= size) return false;
  const uint32_t n = count < size - position ? count : size - position;
  std::memcpy(buffer_ + position, src, n);
  if (bytesWritten != nullptr) *bytesWritten = n;
  position += n;
  return true;
}

uint8_t* MemoryStream::GetBlock(uint32_t count) {
  // Compared as a remainder so a count near 2^32 cannot wrap around.
  if (!isOpen_ || position > size || count > size - position) return nullptr;
  uint8_t* block = buffer_ + position;
  position += count;
  return block;
}

void MemoryStream::ReleaseBlock(uint8_t*) {}

uint32_t MemoryStream::Seek(int32_t offset, SeekOrigin origin) {
  // Unbounded on purpose: a position past the end only makes reads fail.
  const uint32_t delta = static_cast<uint32_t>(offset);
  switch (origin) {
    case SeekOrigin::Begin: position = delta; break;
    case SeekOrigin::Current: position += delta; break;
    case SeekOrigin::End: position = size + delta; break;
  }
  return position;
}

void MemoryStream::Close() {
  buffer_ = nullptr;
  isOpen_ = false;
}

}  // namespace qdb
