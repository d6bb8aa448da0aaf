// The Windows side of the seam: each call is the Win32 or runtime call it is
// named after.
#include <string>

#include "platform/library_search.h"
#include "platform/platform.h"
#include "platform/windows/ansi_path.h"
#include "platform/windows/win32_api.h"

namespace qdb {
namespace win32 {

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
constexpr uint32_t kSearchDllLoadDir = 0x100;
constexpr uint32_t kSearchSystem32 = 0x800;
constexpr int kReadOnlyBinary = 0x8000;
constexpr int kDenyNone = 0x40;

// SetDefaultDllDirectories, where kernel32 has it (Windows 8 on, and Vista
// and 7 with KB2533623); the LOAD_LIBRARY_SEARCH_* flags came with it.
using SetDefaultDllDirectoriesCall = int(__stdcall*)(uint32_t directories);
SetDefaultDllDirectoriesCall FindSetDefaultDllDirectories() {
  return reinterpret_cast<SetDefaultDllDirectoriesCall>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
}

}  // namespace win32

namespace {

// The program's own path in its short (8.3) form, when its ANSI form would
// hold stand-ins for characters the code page lacks and the short one does
// not; false otherwise.
bool ShortOwnPath(std::string& path) {
  std::u16string wide(windows::kMaxPath, u'\0');
  const uint32_t length = win32::GetModuleFileNameW(nullptr, wide.data(), windows::kMaxPath);
  return length > 0 && length < windows::kMaxPath && !windows::ToAnsiExactly(wide.c_str(), path) &&
         windows::AnsiPath(wide.c_str(), path);
}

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
    // Given 0x220 such a code page would fail every conversion and every
    // message come out empty.
    uint32_t flags = win32::RefusesFlags(codePage) ? 0 : win32::kCompositeCheckSepChars;
    int written = win32::WideCharToMultiByte(codePage, flags, units, static_cast<int>(count),
                                             out, static_cast<int>(outSize), nullptr, nullptr);
    return written > 0 ? static_cast<uint32_t>(written) : 0;
  }
  uint16_t UserDefaultLanguage() override { return win32::GetUserDefaultLangID(); }

  // A program in a folder whose name the ANSI code page cannot hold (a user
  // name in another script) would get a path with stand-ins that names no
  // file; its short form names the same file in ANSI.
  uint32_t OwnPath(char* buffer, uint32_t bufferSize) override {
    const uint32_t length = win32::GetModuleFileNameA(nullptr, buffer, bufferSize);
    std::string shortPath;
    if (length == 0 || length >= bufferSize || !ShortOwnPath(shortPath) ||
        shortPath.size() >= bufferSize) {
      return length;
    }
    shortPath.copy(buffer, shortPath.size());
    buffer[shortPath.size()] = '\0';
    return static_cast<uint32_t>(shortPath.size());
  }
  void ShowMessage(const char* text, const char* caption,
                   uint32_t style) override {
    win32::MessageBoxA(nullptr, text, caption, style);
  }

  // The library's own dependencies are found in its folder and in System32,
  // never in the updater's folder or the current one.
  LibraryHandle LoadLibrary(const char* path) override {
    const uint32_t flags = win32::FindSetDefaultDllDirectories()
                               ? win32::kSearchDllLoadDir | win32::kSearchSystem32
                               : win32::kLoadWithAlteredSearchPath;
    return reinterpret_cast<LibraryHandle>(win32::LoadLibraryExA(path, nullptr, flags));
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
};

}  // namespace

void NarrowLibrarySearch() {
  const auto setDefault = win32::FindSetDefaultDllDirectories();
  if (setDefault == nullptr || !setDefault(win32::kSearchSystem32)) win32::SetDllDirectoryA("");
}

Platform& Platform::Default() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace qdb
