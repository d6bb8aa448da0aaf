/*
 * ReadUInt32 makes four ReadByte calls, each through the virtual Read, so a value cut short keeps
 * the bytes it got.
 */
#include "stream/byte_stream.h"

namespace qdb {

bool ByteStream::Read(uint8_t*, uint32_t, uint32_t*) { return false; }

uint32_t ByteStream::GetSize() { return size; }

uint8_t ByteStream::ReadByte() {
  uint8_t byte = 0;
  Read(&byte, 1, nullptr);
  return byte;
}

uint32_t ByteStream::ReadUInt32() {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    value |= static_cast<uint32_t>(ReadByte()) << shift;
  }
  return value;
}

}  // namespace qdb
