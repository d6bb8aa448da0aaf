/*
 * Tells what a path names and whether two paths name the same file. Most answers come from opening
 * the path without read or write access and asking the handle, which is closed before the result
 * is built. Links are followed except where StatusOf is told not to; IsFolder and the first check
 * in LinkTarget need only the path's attributes.
 */
#include "platform/file_identity.h"

#include <cstdint>

namespace qdb {
namespace {

using Handle = void*;

// The system fills this by layout, so the order and sizes of the fields must stay as they are.
struct FileInformation {  // BY_HANDLE_FILE_INFORMATION
  uint32_t attributes;
  // Creation, last access and last write, each as a low half followed by a high half.
  uint32_t times[6];
  uint32_t volumeSerial;
  uint32_t sizeHigh, sizeLow;
  uint32_t links;
  uint32_t indexHigh, indexLow;
};

extern "C" {
__declspec(dllimport) Handle __stdcall CreateFileA(const char* path, uint32_t access, uint32_t share,
                                                   void* security, uint32_t disposition,
                                                   uint32_t flags, Handle templateFile);
__declspec(dllimport) int __stdcall GetFileInformationByHandle(Handle file, FileInformation* info);
__declspec(dllimport) uint32_t __stdcall GetFinalPathNameByHandleA(Handle file, char* path,
                                                                   uint32_t size, uint32_t flags);
__declspec(dllimport) uint32_t __stdcall GetFileAttributesA(const char* path);
__declspec(dllimport) uint32_t __stdcall GetFileType(Handle file);
__declspec(dllimport) int __stdcall CloseHandle(Handle object);
}

constexpr uint32_t kShareAll = 0x1 | 0x2 | 0x4, kOpenExisting = 3;
constexpr uint32_t kBackupSemantics = 0x02000000;  // lets a folder be opened too
constexpr uint32_t kOpenReparsePoint = 0x00200000;  // the link itself, not its target
constexpr uint32_t kTypeCharacter = 2, kTypePipe = 3;
constexpr uint32_t kNoAttributes = 0xFFFFFFFF, kFolder = 0x10, kReparsePoint = 0x400;

// The file itself, for its attributes only; links followed.
Handle OpenForIdentity(const char* path) {
  return CreateFileA(path, 0, kShareAll, nullptr, kOpenExisting, kBackupSemantics, nullptr);
}

bool Identify(const char* path, FileInformation& info) {
  const Handle file = OpenForIdentity(path);
  if (file == reinterpret_cast<Handle>(-1)) return false;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

}  // namespace

// The index is unique only within a volume, so the serial number must match too. If either path
// cannot be opened, the answer is false.
bool SameFile(const char* a, const char* b) {
  FileInformation first, second;
  return Identify(a, first) && Identify(b, second) && first.volumeSerial == second.volumeSerial &&
         first.indexHigh == second.indexHigh && first.indexLow == second.indexLow;
}

std::string LinkTarget(const char* path) {
  const uint32_t attributes = GetFileAttributesA(path);
  // A path that is missing or no link comes back unchanged, as it does after any later failure.
  if (attributes == kNoAttributes || !(attributes & kReparsePoint)) return path;
  const Handle file = OpenForIdentity(path);
  if (file == reinterpret_cast<Handle>(-1)) return path;
  char target[1024];
  const uint32_t length = GetFinalPathNameByHandleA(file, target, sizeof target, 0);
  CloseHandle(file);
  // On success the length leaves out the terminator; for a buffer too small it is the size needed,
  // which the upper bound rejects.
  return length > 0 && length < sizeof target ? std::string(target, length) : std::string(path);
}

bool IsFolder(const char* path) {
  const uint32_t attributes = GetFileAttributesA(path);
  // kNoAttributes has every bit set, the folder bit included, so a missing path must be ruled out
  // first.
  return attributes != kNoAttributes && (attributes & kFolder);
}

FileStatus StatusOf(const char* path, bool followLinks) {
  const Handle file = CreateFileA(path, 0, kShareAll, nullptr, kOpenExisting,
                                  kBackupSemantics | (followLinks ? 0 : kOpenReparsePoint), nullptr);
  // A path that cannot be opened gives a default FileStatus.
  if (file == reinterpret_cast<Handle>(-1)) return {};
  const uint32_t type = GetFileType(file);
  FileInformation info;
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  FileStatus status;
  // Devices and pipes are told by handle type, before `known` matters, because they may have no
  // file information. Link is tested ahead of Folder since a link to a folder can carry both
  // attributes.
  if (type == kTypeCharacter) status.kind = FileKind::Device;
  else if (type == kTypePipe) status.kind = FileKind::Pipe;
  else if (!known) status.kind = FileKind::Other;
  else if (!followLinks && (info.attributes & kReparsePoint)) status.kind = FileKind::Link;
  else if (info.attributes & kFolder) status.kind = FileKind::Folder;
  else status.kind = FileKind::Regular;
  // Without file information the kind is still reported, and the other fields keep their defaults.
  if (!known) return status;
  status.volume = info.volumeSerial;
  // Widening before the shift matters: a 32-bit value cannot be shifted by 32.
  status.index = uint64_t{info.indexHigh} << 32 | info.indexLow;
  status.size = uint64_t{info.sizeHigh} << 32 | info.sizeLow;
  // The last write time, in FILETIME's units of 100 nanoseconds since 1601.
  status.modified = static_cast<int64_t>(uint64_t{info.times[5]} << 32 | info.times[4]);
  return status;
}

}  // namespace qdb
