#include "platform/windows/new_file.h"

#include <cerrno>
#include <string>

#include "platform/windows/win32_api.h"

namespace qdb {

void* win32::OwnerOnlyDescriptor(bool inherited) {
  constexpr uint32_t kTokenQuery = 0x8;
  constexpr int kTokenUser = 1;
  Handle token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), kTokenQuery, &token)) return nullptr;
  // TOKEN_USER: the user's SID pointer comes first.
  alignas(void*) uint8_t user[256];
  uint32_t size = 0;
  const bool known = GetTokenInformation(token, kTokenUser, user, sizeof user, &size);
  CloseHandle(token);
  char* sid = nullptr;
  if (!known || !ConvertSidToStringSidA(*reinterpret_cast<void**>(user), &sid)) return nullptr;
  const std::string rules = std::string(inherited ? "D:P(A;OICI;FA;;;" : "D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  void* descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorA(rules.c_str(), 1, &descriptor, nullptr);
  return descriptor;
}

namespace windows {

int ErrnoFromSystemError(uint32_t code) {
  switch (code) {
    case 2: case 3: return ENOENT;           // file, path not found
    case 5: case 32: case 33: return EACCES;  // access denied, sharing or lock violation
    case 80: case 183: return EEXIST;        // file exists, already exists
    case 112: return ENOSPC;                 // disk full
    case 206: return ENAMETOOLONG;           // filename exceeds range
    default: return EINVAL;
  }
}

// The access list goes to the creating call itself, so no one else can
// open the file at any moment.
int CreateNewFile(const char* path, bool ownerOnly) {
  constexpr uint32_t kGenericWrite = 0x40000000, kCreateNew = 1, kNormal = 0x80;
  constexpr int kWriteOnlyBinary = 0x8000 | 0x0001;
  win32::SecurityAttributes security;
  if (ownerOnly && (security.descriptor = win32::OwnerOnlyDescriptor(false)) == nullptr) {
    errno = EACCES;
    return -1;
  }
  const win32::Handle file = win32::CreateFileA(path, kGenericWrite, 0, &security, kCreateNew,
                                                kNormal, nullptr);
  const uint32_t error = win32::GetLastError();
  if (security.descriptor != nullptr) win32::LocalFree(security.descriptor);
  if (file == win32::InvalidHandle()) {
    errno = ErrnoFromSystemError(error);
    return -1;
  }
  const int fd = win32::_open_osfhandle(reinterpret_cast<intptr_t>(file), kWriteOnlyBinary);
  if (fd == -1) win32::CloseHandle(file);
  return fd;
}

}  // namespace windows
}  // namespace qdb
