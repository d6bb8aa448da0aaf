// Numbers as every format here stores them: least significant byte first.
// The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace qdb {

constexpr uint16_t LoadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr uint32_t LoadLe32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

constexpr uint64_t LoadLe64(const uint8_t* bytes) {
  return LoadLe32(bytes) | uint64_t{LoadLe32(bytes + 4)} << 32;
}

}  // namespace qdb
