// The Windows side of the seam: each call is the Win32 or runtime call it is
// named after. The few declarations needed are written here rather than
// taken from the system headers, which would flood every name in.
#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace qdb {
namespace win32 {

using Handle = void*;

extern "C" {
// advapi32
__declspec(dllimport) int32_t __stdcall RegOpenKeyExA(Handle key, const char* subkey,
                                                      uint32_t options, uint32_t access,
                                                      Handle* result);
__declspec(dllimport) int32_t __stdcall RegQueryValueExA(Handle key, const char* name,
                                                         uint32_t* reserved, uint32_t* type,
                                                         uint8_t* data, uint32_t* size);
__declspec(dllimport) int32_t __stdcall RegCloseKey(Handle key);
__declspec(dllimport) int __stdcall OpenProcessToken(Handle process, uint32_t access,
                                                     Handle* token);
__declspec(dllimport) int __stdcall GetTokenInformation(Handle token, int kind, void* data,
                                                        uint32_t size, uint32_t* needed);
__declspec(dllimport) int __stdcall ConvertSidToStringSidA(void* sid, char** text);
__declspec(dllimport) int __stdcall ConvertStringSecurityDescriptorToSecurityDescriptorA(
    const char* text, uint32_t revision, void** descriptor, uint32_t* size);
// kernel32
__declspec(dllimport) uint32_t __stdcall GetPrivateProfileStringA(
    const char* section, const char* key, const char* defaultValue, char* buffer,
    uint32_t size, const char* path);
__declspec(dllimport) Handle __stdcall FindResourceExA(Handle module, const char* type,
                                                       const char* name, uint16_t language);
__declspec(dllimport) Handle __stdcall LoadResource(Handle module, Handle resource);
__declspec(dllimport) void* __stdcall LockResource(Handle data);
__declspec(dllimport) uint32_t __stdcall SizeofResource(Handle module, Handle resource);
__declspec(dllimport) int __stdcall WideCharToMultiByte(uint32_t codePage, uint32_t flags,
                                                        const char16_t* units, int count,
                                                        char* out, int outSize,
                                                        const char* defaultChar,
                                                        int* usedDefault);
__declspec(dllimport) uint32_t __stdcall GetACP();
__declspec(dllimport) uint16_t __stdcall GetUserDefaultLangID();
__declspec(dllimport) uint32_t __stdcall GetModuleFileNameA(Handle module, char* buffer,
                                                            uint32_t size);
__declspec(dllimport) Handle __stdcall LoadLibraryExA(const char* path, Handle file,
                                                      uint32_t flags);
__declspec(dllimport) void* __stdcall GetProcAddress(Handle module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(Handle module);
__declspec(dllimport) uint32_t __stdcall GetLastError();
__declspec(dllimport) int __stdcall MoveFileExA(const char* from, const char* to, uint32_t flags);
__declspec(dllimport) int __stdcall CreateDirectoryA(const char* path, void* security);
__declspec(dllimport) Handle __stdcall CreateFileA(const char* path, uint32_t access, uint32_t share,
                                                   void* security, uint32_t disposition,
                                                   uint32_t flags, Handle templateFile);
__declspec(dllimport) Handle __stdcall GetCurrentProcess();
__declspec(dllimport) int __stdcall CloseHandle(Handle object);
__declspec(dllimport) void* __stdcall LocalFree(void* memory);
// user32
__declspec(dllimport) int __stdcall MessageBoxA(Handle window, const char* text,
                                                const char* caption, uint32_t style);
// the C runtime
__declspec(dllimport) int __cdecl _sopen(const char* path, int flags, int share, ...);
__declspec(dllimport) int __cdecl _read(int fd, void* buffer, unsigned count);
__declspec(dllimport) int __cdecl _write(int fd, const void* buffer, unsigned count);
__declspec(dllimport) long __cdecl _lseek(int fd, long offset, int origin);
__declspec(dllimport) int __cdecl _close(int fd);
__declspec(dllimport) int __cdecl _open_osfhandle(intptr_t handle, int flags);
}

// HKEY_LOCAL_MACHINE: a 32-bit constant sign-extended to a handle.
inline Handle LocalMachine() {
  return reinterpret_cast<Handle>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));
}
inline const char* ResourceId(uint16_t id) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}
template <typename T>
Handle AsHandle(T value) {
  return reinterpret_cast<Handle>(value);
}

constexpr uint32_t kKeyRead = 0x20019;
constexpr uint16_t kStringTable = 6;
constexpr uint32_t kCompositeCheckSepChars = 0x220;
constexpr uint32_t kLoadWithAlteredSearchPath = 8;
constexpr int kReadOnlyBinary = 0x8000;
constexpr int kDenyNone = 0x40;
constexpr int kWriteOnlyBinary = 0x8000 | 0x0001;

struct SecurityAttributes {
  uint32_t length = sizeof(SecurityAttributes);
  void* descriptor = nullptr;
  int inheritHandle = 0;
};

// A security descriptor that leaves a new file to the current user alone:
// an access list of one entry, full access for the user's SID, protected
// from what the folder passes on. Free it with LocalFree.
void* OwnerOnlyDescriptor() {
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
  const std::string rules = std::string("D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  void* descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorA(rules.c_str(), 1, &descriptor, nullptr);
  return descriptor;
}

// The runtime's errno for the system error codes a file call gives.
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

// Code pages that refuse every conversion flag; given 0x220 the conversion
// would fail and every message come out empty.
bool RefusesFlags(uint32_t codePage) {
  return codePage == 65001 || codePage == 54936;
}

}  // namespace win32

namespace {

class WindowsPlatform final : public Platform {
 public:
  uint32_t OpenRegistryKey(RegistryRoot, const char* subkey,
                           RegistryKey* key) override {
    win32::Handle opened = nullptr;
    int32_t status = win32::RegOpenKeyExA(win32::LocalMachine(), subkey, 0,
                                          win32::kKeyRead, &opened);
    if (status == 0) *key = reinterpret_cast<RegistryKey>(opened);
    return static_cast<uint32_t>(status);
  }
  uint32_t QueryRegistryValue(RegistryKey key, const char* valueName,
                              uint8_t* data, uint32_t* size) override {
    return static_cast<uint32_t>(win32::RegQueryValueExA(
        win32::AsHandle(key), valueName, nullptr, nullptr, data, size));
  }
  void CloseRegistryKey(RegistryKey key) override {
    win32::RegCloseKey(win32::AsHandle(key));
  }

  uint32_t ReadProfileString(const char* section, const char* key,
                             const char* defaultValue, char* buffer,
                             uint32_t bufferSize, const char* path) override {
    return win32::GetPrivateProfileStringA(section, key, defaultValue, buffer,
                                           bufferSize, path);
  }

  ResourceBlock FindStringBlock(ModuleHandle module, uint16_t blockNumber,
                                uint16_t language) override {
    win32::Handle self = win32::AsHandle(module);
    win32::Handle found = win32::FindResourceExA(
        self, win32::ResourceId(win32::kStringTable), win32::ResourceId(blockNumber), language);
    if (!found) return {};
    win32::Handle loaded = win32::LoadResource(self, found);
    const void* data = loaded ? win32::LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const uint8_t*>(data), win32::SizeofResource(self, found)};
  }
  uint32_t ConvertToAnsi(const char16_t* units, uint32_t count, char* out,
                         uint32_t outSize) override {
    uint32_t codePage = win32::GetACP();
    uint32_t flags = win32::RefusesFlags(codePage) ? 0 : win32::kCompositeCheckSepChars;
    int written = win32::WideCharToMultiByte(codePage, flags, units, static_cast<int>(count),
                                             out, static_cast<int>(outSize), nullptr, nullptr);
    return written > 0 ? static_cast<uint32_t>(written) : 0;
  }
  uint16_t UserDefaultLanguage() override { return win32::GetUserDefaultLangID(); }

  uint32_t OwnPath(char* buffer, uint32_t bufferSize) override {
    return win32::GetModuleFileNameA(nullptr, buffer, bufferSize);
  }
  void ShowMessage(const char* text, const char* caption,
                   uint32_t style) override {
    win32::MessageBoxA(nullptr, text, caption, style);
  }

  LibraryHandle LoadLibrary(const char* path) override {
    return reinterpret_cast<LibraryHandle>(
        win32::LoadLibraryExA(path, nullptr, win32::kLoadWithAlteredSearchPath));
  }
  void* FindEntryPoint(LibraryHandle library, const char* name) override {
    return win32::GetProcAddress(win32::AsHandle(library), name);
  }
  void FreeLibrary(LibraryHandle library) override {
    win32::FreeLibrary(win32::AsHandle(library));
  }
  uint32_t LastError() override { return win32::GetLastError(); }

  int OpenReadOnly(const char* path) override {
    return win32::_sopen(path, win32::kReadOnlyBinary, win32::kDenyNone);
  }
  int ReadFile(int fd, void* buffer, uint32_t count) override {
    return win32::_read(fd, buffer, count);
  }
  int WriteFile(int fd, const void* buffer, uint32_t count) override {
    return win32::_write(fd, buffer, count);
  }
  int32_t SeekFile(int fd, int32_t offset, int origin) override {
    return static_cast<int32_t>(win32::_lseek(fd, offset, origin));
  }
  int CloseFile(int fd) override { return win32::_close(fd); }

  // The access list goes to the creating call itself, so no one else can
  // open the file at any moment.
  int CreateNewFile(const char* path, bool ownerOnly) override {
    constexpr uint32_t kGenericWrite = 0x40000000, kCreateNew = 1, kNormal = 0x80;
    win32::SecurityAttributes security;
    if (ownerOnly && (security.descriptor = win32::OwnerOnlyDescriptor()) == nullptr) {
      errno = EACCES;
      return -1;
    }
    const win32::Handle file = win32::CreateFileA(path, kGenericWrite, 0, &security, kCreateNew,
                                                  kNormal, nullptr);
    const uint32_t error = win32::GetLastError();
    if (security.descriptor != nullptr) win32::LocalFree(security.descriptor);
    if (file == reinterpret_cast<win32::Handle>(-1)) {
      errno = win32::ErrnoFromSystemError(error);
      return -1;
    }
    const int fd = win32::_open_osfhandle(reinterpret_cast<intptr_t>(file), win32::kWriteOnlyBinary);
    if (fd == -1) win32::CloseHandle(file);
    return fd;
  }
  int CreateFolder(const char* path) override {
    if (win32::CreateDirectoryA(path, nullptr)) return 0;
    errno = win32::ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
  int ReplaceFile(const char* from, const char* to) override {
    constexpr uint32_t kReplaceExistingWriteThrough = 0x1 | 0x8;
    if (win32::MoveFileExA(from, to, kReplaceExistingWriteThrough)) return 0;
    errno = win32::ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
};

}  // namespace

Platform& Platform::Default() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace qdb
