// The bundle's payload: the updater and its storage files appended to the
// stub, ending in a footer that closes the signed content.
//
//   footer (32 bytes, the last bytes of the signed content):
//     char[8] "QDBSFX01", uint64 payloadOffset, uint64 payloadSize,
//     uint32 entryCount (1..4096), uint32 reserved (0)
//   entry (from payloadOffset, back to back, then 0..7 zero bytes):
//     uint64 storedSize, uint64 originalSize, uint8 method (0 stored,
//     8 zlib stream), uint8 nameLength (1..255), name, storedSize data bytes
//
// All integers little-endian. Entry 0 is the updater.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

inline constexpr char kPayloadMagic[8] = {'Q', 'D', 'B', 'S', 'F', 'X', '0', '1'};
inline constexpr uint32_t kPayloadFooterSize = 32;
inline constexpr uint32_t kEntryHeaderSize = 18;
inline constexpr uint32_t kMaxPayloadEntries = 4096;
inline constexpr uint32_t kMaxEntryNameLength = 255;
// Room for the stub's own headers: a payload never starts earlier.
inline constexpr uint64_t kMinPayloadOffset = 64;
// The bundle's length before its signature trailer is a multiple of this.
inline constexpr uint32_t kPayloadAlignment = 8;
// A deflated entry inflates to less than 4 GiB.
inline constexpr uint64_t kMaxInflatedSize = 0xFFFFFFFFull;

// The updater's name as entry 0 of a Windows and of a Linux bundle.
inline constexpr char kWindowsUpdaterName[] = "qdbupdate.exe";
inline constexpr char kLinuxUpdaterName[] = "qdbupdate";

enum EntryMethod : uint8_t {
  kMethodStored = 0,
  kMethodDeflated = 8,
};

struct PayloadEntry {
  std::string name;
  uint8_t method = kMethodStored;
  uint64_t storedSize = 0;
  uint64_t originalSize = 0;
  uint64_t dataOffset = 0;  // file offset of the entry's first data byte
};

}  // namespace qdb
