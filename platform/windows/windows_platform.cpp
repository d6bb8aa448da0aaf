// The Windows side of the seam: each call is the Win32 or runtime call it is
// named after.
#include <cerrno>
#include <string>

#include "platform/library_search.h"
#include "platform/platform.h"
#include "platform/windows/private_folder.h"
#include "platform/windows/win32_api.h"

namespace qdb {
namespace win32 {

// HKEY_LOCAL_MACHINE: a 32-bit constant sign-extended to a handle.
inline Handle LocalMachine() {
  // The int32_t step makes the value negative, so on 64-bit Windows it widens to
  // 0xFFFFFFFF80000002. Widening the unsigned constant directly would give 0x0000000080000002.
  return reinterpret_cast<Handle>(static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));
}
inline const char* ResourceId(uint16_t id) {
  // Win32 tells an id from a pointer to a name by its upper bits being zero, so id 9 travels as
  // the address 9 and must never be dereferenced.
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}
template <typename T>
Handle AsHandle(T value) {
  return reinterpret_cast<Handle>(value);
}

// Carries no WOW64 view flag, so a 32-bit build on 64-bit Windows gets the redirected 32-bit view
// of keys that have two.
constexpr uint32_t kKeyRead = 0x20019;
constexpr uint16_t kStringTable = 6;
constexpr uint32_t kCompositeCheckSepChars = 0x220;
constexpr uint32_t kLoadWithAlteredSearchPath = 8;
constexpr uint32_t kSearchDllLoadDir = 0x100;
constexpr uint32_t kSearchSystem32 = 0x800;
constexpr int kReadOnlyBinary = 0x8000;
constexpr int kDenyNone = 0x40;
constexpr int kWriteOnlyBinary = 0x8000 | 0x0001;

// Builds the descriptor from SDDL text around the current user's SID. D:P is an access list that
// takes nothing from the parent folder, and its one entry grants full file access (FA) to that
// SID. With `inherited` set, OICI hands the entry on to files and folders made inside. Null means
// failure; otherwise the caller releases the result with LocalFree.
void* OwnerOnlyDescriptor(bool inherited) {
  constexpr uint32_t kTokenQuery = 0x8;
  constexpr int kTokenUser = 1;
  Handle token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), kTokenQuery, &token)) return nullptr;
  // TOKEN_USER: the user's SID pointer comes first.
  alignas(void*) uint8_t user[256];
  uint32_t size = 0;
  const bool known = GetTokenInformation(token, kTokenUser, user, sizeof user, &size);
  // The SID that the pointer in `user` leads to lies in the same buffer, so the token is no longer
  // needed.
  CloseHandle(token);
  char* sid = nullptr;
  if (!known || !ConvertSidToStringSidA(*reinterpret_cast<void**>(user), &sid)) return nullptr;
  const std::string rules = std::string(inherited ? "D:P(A;OICI;FA;;;" : "D:P(A;;FA;;;") + sid + ")";
  LocalFree(sid);
  void* descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorA(rules.c_str(), 1, &descriptor, nullptr);
  return descriptor;
}

// The runtime's errno for the system error codes a file call gives.
int ErrnoFromSystemError(uint32_t code) {
  // A code without a case here becomes EINVAL, so that value says only that the call failed for
  // some other reason.
  switch (code) {
    case 2: case 3: return ENOENT;           // file, path not found
    case 5: case 32: case 33: return EACCES;  // access denied, sharing or lock violation
    case 80: case 183: return EEXIST;        // file exists, already exists
    case 112: return ENOSPC;                 // disk full
    case 206: return ENAMETOOLONG;           // filename exceeds range
    default: return EINVAL;
  }
}

// SetDefaultDllDirectories, where kernel32 has it (Windows 8 on, and Vista
// and 7 with KB2533623); the LOAD_LIBRARY_SEARCH_* flags came with it.
using SetDefaultDllDirectoriesCall = int(__stdcall*)(uint32_t directories);
// Looked up at run time because a static import that an older kernel32 lacks would keep the
// program from starting. A null result also tells LoadLibrary to stay away from the newer search
// flags.
SetDefaultDllDirectoriesCall FindSetDefaultDllDirectories() {
  return reinterpret_cast<SetDefaultDllDirectoriesCall>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories"));
}

}  // namespace win32

namespace {

// Adds no state of its own, so one shared instance is enough. Callers meet several error
// conventions: registry calls return their status, CreateNewFile, CreateFolder and ReplaceFile
// return -1 and set errno, and LoadLibrary returns null and leaves the cause to LastError.
class WindowsPlatform final : public Platform {
 public:
  // The key is opened under HKEY_LOCAL_MACHINE whatever root is passed. `*key` is written only on
  // success, so after a failure there is nothing to close.
  uint32_t OpenRegistryKey(RegistryRoot, const char* subkey,
                           RegistryKey* key) override {
    win32::Handle opened = nullptr;
    int32_t status = win32::RegOpenKeyExA(win32::LocalMachine(), subkey, 0,
                                          win32::kKeyRead, &opened);
    if (status == 0) *key = reinterpret_cast<RegistryKey>(opened);
    return static_cast<uint32_t>(status);
  }
  // `*size` goes in as the capacity of `data` in bytes and comes back as the size of the value.
  // The value's type is not reported, and the registry does not promise that a stored string ends
  // in NUL.
  uint32_t QueryRegistryValue(RegistryKey key, const char* valueName,
                              uint8_t* data, uint32_t* size) override {
    return static_cast<uint32_t>(win32::RegQueryValueExA(
        win32::AsHandle(key), valueName, nullptr, nullptr, data, size));
  }
  void CloseRegistryKey(RegistryKey key) override {
    win32::RegCloseKey(win32::AsHandle(key));
  }

  // The result counts the characters copied, without the NUL. A value that was cut to fit gives
  // bufferSize - 1.
  uint32_t ReadProfileString(const char* section, const char* key,
                             const char* defaultValue, char* buffer,
                             uint32_t bufferSize, const char* path) override {
    return win32::GetPrivateProfileStringA(section, key, defaultValue, buffer,
                                           bufferSize, path);
  }

  // Strings are stored in blocks of 16, so a message is reached through its block: id 130 is entry
  // 2 of block (130 >> 4) + 1 = 9. The bytes returned are the module's own, not a copy, and are
  // not to be freed.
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
    // The length is explicit, so the output gets no NUL unless the input holds one. A nonzero
    // outSize that is too small yields 0, not a cut text; an outSize of 0 asks for the size
    // needed.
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
    // A length of bufferSize or more means the path was cut, and is passed on as that sign. The
    // short form is used only if it fits with its NUL, at most 259 characters in a buffer of 260;
    // otherwise the long form and its length stand.
    if (length == 0 || length >= bufferSize || !windows::ShortOwnPath(shortPath) ||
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
    // Systems without the newer call reject its flags, hence the second choice. Both need an
    // absolute path: the first fails with a relative one, and for the second Windows leaves the
    // behaviour undefined.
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
  // The value belongs to the calling thread and later calls may overwrite it, so ask for it
  // straight after the failure.
  uint32_t LastError() override { return win32::GetLastError(); }

  int OpenReadOnly(const char* path) override {
    // Binary mode keeps CR LF pairs and Ctrl-Z bytes as they are; text mode would translate them.
    // Denying nothing lets other processes keep the file open.
    return win32::_sopen(path, win32::kReadOnlyBinary, win32::kDenyNone);
  }
  int ReadFile(int fd, void* buffer, uint32_t count) override {
    return win32::_read(fd, buffer, count);
  }
  int WriteFile(int fd, const void* buffer, uint32_t count) override {
    return win32::_write(fd, buffer, count);
  }
  int32_t SeekFile(int fd, int32_t offset, int origin) override {
    // A long has 32 bits on Windows, so positions beyond 2147483647 cannot be expressed.
    return static_cast<int32_t>(win32::_lseek(fd, offset, origin));
  }
  int CloseFile(int fd) override { return win32::_close(fd); }

  // The access list goes to the creating call itself, so no one else can
  // open the file at any moment.
  int CreateNewFile(const char* path, bool ownerOnly) override {
    constexpr uint32_t kGenericWrite = 0x40000000, kCreateNew = 1, kNormal = 0x80;
    win32::SecurityAttributes security;
    // If the restricted descriptor cannot be built, no file is made, rather than one with default
    // access.
    if (ownerOnly && (security.descriptor = win32::OwnerOnlyDescriptor(false)) == nullptr) {
      errno = EACCES;
      return -1;
    }
    // CREATE_NEW fails when the name exists, so an existing file is neither opened nor emptied.
    // Share mode 0 keeps other openers out until the handle is closed.
    const win32::Handle file = win32::CreateFileA(path, kGenericWrite, 0, &security, kCreateNew,
                                                  kNormal, nullptr);
    // Read before LocalFree, which may change the last error.
    const uint32_t error = win32::GetLastError();
    if (security.descriptor != nullptr) win32::LocalFree(security.descriptor);
    if (file == reinterpret_cast<win32::Handle>(-1)) {
      errno = win32::ErrnoFromSystemError(error);
      return -1;
    }
    // On success the descriptor owns the handle and closing it closes both. On failure the handle
    // still has to be closed here.
    const int fd = win32::_open_osfhandle(reinterpret_cast<intptr_t>(file), win32::kWriteOnlyBinary);
    if (fd == -1) win32::CloseHandle(file);
    return fd;
  }
  // Makes only the last folder of the path: a missing parent gives ENOENT, an existing folder
  // EEXIST.
  int CreateFolder(const char* path) override {
    if (win32::CreateDirectoryA(path, nullptr)) return 0;
    errno = win32::ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
  uint32_t TemporaryFolder(std::string& path, size_t longest) override {
    return windows::TemporaryFolder(path, longest);
  }
  uint32_t RandomBytes(uint8_t* buffer, uint32_t count) override {
    return windows::RandomBytes(buffer, count);
  }
  uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) override {
    return windows::CreatePrivateFolder(path, hold);
  }
  int CreatePrivateFile(const char* path) override { return CreateNewFile(path, true); }
  uint32_t RemoveFolder(const char* path, FolderHold hold) override {
    return windows::RemoveFolder(path, hold);
  }
  void RemoveStaleFolders(const char* parent, const char* prefix) override {
    windows::RemoveStaleFolders(parent, prefix);
  }
  uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                      uint32_t* exitCode) override {
    return windows::RunProgram(program, arguments, exitCode);
  }
  int ReplaceFile(const char* from, const char* to) override {
    // Without 0x1 an existing target would make the move fail; 0x8 delays the return until the
    // move has reached the disk.
    constexpr uint32_t kReplaceExistingWriteThrough = 0x1 | 0x8;
    if (win32::MoveFileExA(from, to, kReplaceExistingWriteThrough)) return 0;
    errno = win32::ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
};

}  // namespace

// Acts on the whole process but only on later loads, so it belongs early in the program. Where the
// newer call exists, LoadLibrary passes search flags of its own, and those take the place of this
// default.
void NarrowLibrarySearch() {
  const auto setDefault = win32::FindSetDefaultDllDirectories();
  if (setDefault == nullptr || !setDefault(win32::kSearchSystem32)) win32::SetDllDirectoryA("");
}

Platform& Platform::Default() {
  static WindowsPlatform platform;
  return platform;
}

}  // namespace qdb
