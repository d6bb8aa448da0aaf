// qdbtool's new files and folders on Windows.
#include <cerrno>

#include "platform/file_creation.h"
#include "platform/windows/new_file.h"
#include "platform/windows/win32_api.h"

namespace qdb {
namespace {

// The rename and folder calls return 0 on success and -1 on failure, with errno translated from
// the system error, so their callers need no Windows error codes.
class WindowsFileCreation final : public FileCreation {
 public:
  int CreateNewFile(const char* path, bool ownerOnly) override {
    return windows::CreateNewFile(path, ownerOnly);
  }
  int ReplaceFile(const char* from, const char* to) override {
    // The flag that allows copying is left out, so a move to another volume fails instead of
    // becoming a copy that could be seen half done.
    constexpr uint32_t kReplaceExistingWriteThrough = 0x1 | 0x8;
    if (win32::MoveFileExA(from, to, kReplaceExistingWriteThrough)) return 0;
    errno = windows::ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
  int CreateFolder(const char* path) override {
    if (win32::CreateDirectoryA(path, nullptr)) return 0;
    errno = windows::ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
};

}  // namespace

FileCreation& FileCreation::Default() {
  static WindowsFileCreation creation;
  return creation;
}

}  // namespace qdb
