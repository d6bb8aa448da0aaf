// The bundle's payload: the updater and its storage files appended to the
// stub, ending in a footer that closes the signed content.
//
//   footer (32 bytes, the last bytes of the signed content):
//     char[8] "QDBSFX01", uint64 payloadOffset, uint64 payloadSize,
//     uint32 entryCount (1..4096), uint32 reserved (0)
//   entry (from payloadOffset, back to back, then 0..7 zero bytes):
//     uint64 storedSize, uint64 originalSize, uint8 method (0 stored,
//     8 zlib stream), uint8 nameLength (1..133), name (ASCII),
//     storedSize data bytes
//
// All integers little-endian. Entry 0 is the updater.
#pragma once

#include <cstdint>
#include <string>

#include "updater/limits.h"

namespace qdb {

inline constexpr char kPayloadMagic[8] = {'Q', 'D', 'B', 'S', 'F', 'X', '0', '1'};
inline constexpr uint32_t kPayloadFooterSize = 32;
inline constexpr uint32_t kEntryHeaderSize = 18;
inline constexpr uint32_t kMaxPayloadEntries = 4096;
// The stub extracts into "<temporary folder>\qdb-sfx-<16 hex digits>\".
inline constexpr uint32_t kPrivateFolderNameLength = 24;
// Room for a usual temporary folder: C:\Users\<20-character user name>.<15-
// character domain>.000\AppData\Local\Temp\<session> takes about 70 bytes, XP's
// C:\Documents and Settings\<user>\Local Settings\Temp 66. (A stub under a
// longer one takes its short form, or fails before it extracts.)
inline constexpr uint32_t kUsualTemporaryFolderLength = 100;
// A name that fits, under such a folder, within the paths the updater (and
// the product's installer, reading the same folder) can take: 133 bytes.
inline constexpr uint32_t kMaxEntryNameLength =
    kMaxUpdaterPath - kUsualTemporaryFolderLength - kPrivateFolderNameLength - 2;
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
