// The Linux side of the seam: the same calls in Windows terms over POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/platform.h"
#include "platform/unix_path.h"

namespace qdb {
namespace {

class PosixPlatform final : public Platform {
 public:
  // Filled in next; until then an empty registry, profile and resources.
  uint32_t OpenRegistryKey(RegistryRoot, const char*, RegistryKey*) override {
    return kStatusFileNotFound;
  }
  uint32_t QueryRegistryValue(RegistryKey, const char*, uint8_t*,
                              uint32_t*) override {
    return kStatusInvalidHandle;
  }
  void CloseRegistryKey(RegistryKey) override {}
  uint32_t ReadProfileString(const char*, const char*, const char*, char*,
                             uint32_t, const char*) override {
    return 0;
  }
  ResourceBlock FindStringBlock(ModuleHandle, uint16_t, uint16_t) override {
    return {};
  }
  uint32_t ConvertToAnsi(const char16_t*, uint32_t, char*, uint32_t) override {
    return 0;
  }
  uint16_t UserDefaultLanguage() override { return 0x0409; }
  uint32_t OwnPath(char*, uint32_t) override { return 0; }
  void ShowMessage(const char*, const char*, uint32_t) override {}
  LibraryHandle LoadLibrary(const char*) override { return 0; }
  void* FindEntryPoint(LibraryHandle, const char*) override { return nullptr; }
  void FreeLibrary(LibraryHandle) override {}
  uint32_t LastError() override { return 0; }

  int OpenReadOnly(const char* path) override;
  int ReadFile(int fd, void* buffer, uint32_t count) override;
  int WriteFile(int fd, const void* buffer, uint32_t count) override;
  int32_t SeekFile(int fd, int32_t offset, int origin) override;
  int CloseFile(int fd) override;
};

int PosixPlatform::OpenReadOnly(const char* path) {
  int fd = ::open(UnixPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The Windows runtime refuses to open a folder as a file; so do we.
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

int PosixPlatform::ReadFile(int fd, void* buffer, uint32_t count) {
  if (count > INT_MAX) count = INT_MAX;
  return static_cast<int>(::read(fd, buffer, count));
}

int PosixPlatform::WriteFile(int fd, const void* buffer, uint32_t count) {
  if (count > INT_MAX) count = INT_MAX;
  return static_cast<int>(::write(fd, buffer, count));
}

int32_t PosixPlatform::SeekFile(int fd, int32_t offset, int origin) {
  off_t result = ::lseek(fd, offset, origin);
  // Offsets are 32-bit on both sides; a larger one is not representable.
  if (result > INT32_MAX) {
    errno = EINVAL;
    return -1;
  }
  return static_cast<int32_t>(result);
}

int PosixPlatform::CloseFile(int fd) { return ::close(fd); }

}  // namespace

Platform& Platform::Default() {
  static PosixPlatform platform;
  return platform;
}

}  // namespace qdb
