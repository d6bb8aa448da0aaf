// The Linux side of the seam: the same calls in Windows terms over POSIX,
// with the registry and resources supplied from files and the build.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/posix/locale_language.h"
#include "platform/platform.h"
#include "platform/posix/private_folder.h"
#include "platform/posix/profile_file.h"
#include "platform/registry_handles.h"
#include "platform/posix/unix_path.h"
#include "platform/utf8.h"
#include "resources/string_blocks.h"

namespace qdb {
namespace {

// LoadLibrary gives this one code for any dlopen failure, whether the file is missing or is no
// library.
constexpr uint32_t kStatusModuleNotFound = 126;

// The whole file, or "" when it cannot be read (the callers treat a missing
// file as an empty one).
std::string ReadWholeFile(const std::string& path) {
  // The bytes are copied raw, NULs and carriage returns included. A file that did not open yields
  // none and merely sets a fail state on the output stream, which nobody looks at.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two things outlive a call: the open registry keys and the code of the last failed library call.
// The rest works straight on the system, with paths from the caller going through UnixPath first.
class PosixPlatform final : public Platform {
 public:
  uint32_t OpenRegistryKey(RegistryRoot root, const char* subkey,
                           RegistryKey* key) override;
  uint32_t QueryRegistryValue(RegistryKey key, const char* valueName,
                              uint8_t* data, uint32_t* size) override;
  void CloseRegistryKey(RegistryKey key) override;
  uint32_t ReadProfileString(const char* section, const char* key,
                             const char* defaultValue, char* buffer,
                             uint32_t bufferSize, const char* path) override;
  ResourceBlock FindStringBlock(ModuleHandle module, uint16_t blockNumber,
                                uint16_t language) override;
  uint32_t ConvertToAnsi(const char16_t* units, uint32_t count, char* out,
                         uint32_t outSize) override;
  uint16_t UserDefaultLanguage() override;
  uint32_t OwnPath(char* buffer, uint32_t bufferSize) override;
  void ShowMessage(const char* text, const char* caption,
                   uint32_t style) override;
  LibraryHandle LoadLibrary(const char* path) override;
  void* FindEntryPoint(LibraryHandle library, const char* name) override;
  void FreeLibrary(LibraryHandle library) override;
  uint32_t LastError() override { return lastError_; }
  int OpenReadOnly(const char* path) override;
  int ReadFile(int fd, void* buffer, uint32_t count) override;
  int WriteFile(int fd, const void* buffer, uint32_t count) override;
  int CreateNewFile(const char* path, bool ownerOnly) override;
  int ReplaceFile(const char* from, const char* to) override;
  int CreateFolder(const char* path) override;
  int32_t SeekFile(int fd, int32_t offset, int origin) override;
  int CloseFile(int fd) override;
  uint32_t TemporaryFolder(std::string& path, size_t longest) override {
    return posix::TemporaryFolder(path, longest);
  }
  uint32_t RandomBytes(uint8_t* buffer, uint32_t count) override {
    return posix::RandomBytes(buffer, count);
  }
  uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) override {
    // The converted path is a temporary that lives until the call returns, so its pointer must not
    // be kept beyond that.
    return posix::CreatePrivateFolder(UnixPath(path).c_str(), hold);
  }
  int CreatePrivateFile(const char* path) override {
    return posix::CreatePrivateFile(UnixPath(path).c_str());
  }
  uint32_t RemoveFolder(const char* path, FolderHold hold) override {
    return posix::RemoveFolder(UnixPath(path).c_str(), hold);
  }
  void RemoveStaleFolders(const char* parent, const char* prefix) override {
    posix::RemoveStaleFolders(UnixPath(parent).c_str(), prefix);
  }
  uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                      uint32_t* exitCode) override {
    return posix::RunProgram(UnixPath(program).c_str(), arguments, exitCode);
  }

 private:
  RegistryHandles registry_;
  // Set when LoadLibrary or FindEntryPoint fails and not cleared by a success, so it means
  // something only right after one of them has failed.
  uint32_t lastError_ = 0;
};

// The registry is the .reg file that QDBUPDATE_REGISTRY names, read
// afresh at each open; without one it is empty.
uint32_t PosixPlatform::OpenRegistryKey(RegistryRoot root, const char* subkey,
                                        RegistryKey* key) {
  const char* file = std::getenv("QDBUPDATE_REGISTRY");
  RegistryTree tree;
  // An unset or empty variable leaves the tree empty, and the lookup then takes the same way
  // through Open. The variable holds a Linux path, so it is not passed through UnixPath.
  if (file && *file) tree = ParseRegistryFile(RegistryFileText(ReadWholeFile(file), *this));
  return registry_.Open(tree, root, subkey, key);
}

uint32_t PosixPlatform::QueryRegistryValue(RegistryKey key,
                                           const char* valueName,
                                           uint8_t* data, uint32_t* size) {
  return registry_.Query(key, valueName, data, size);
}

void PosixPlatform::CloseRegistryKey(RegistryKey key) { registry_.Close(key); }

uint32_t PosixPlatform::ReadProfileString(const char* section, const char* key,
                                          const char* defaultValue,
                                          char* buffer, uint32_t bufferSize,
                                          const char* path) {
  std::optional<std::string> value;
  // With a null section, key or path no file is read and the value stays absent, which is what
  // lets CopyProfileValue fall back to the default. The file is parsed anew on each call, so edits
  // to it show at once.
  if (section && key && path) {
    value = ParseProfileFile(ReadWholeFile(UnixPath(path))).Find(section, key);
  }
  return CopyProfileValue(value, defaultValue, buffer, bufferSize);
}

// The program has one module; its string tables are embedded at build time.
ResourceBlock PosixPlatform::FindStringBlock(ModuleHandle, uint16_t blockNumber,
                                             uint16_t language) {
  return EmbeddedStringBlock(blockNumber, language);
}

uint32_t PosixPlatform::ConvertToAnsi(const char16_t* units, uint32_t count,
                                      char* out, uint32_t outSize) {
  // The narrow text is UTF-8 here, not a Windows code page. The count is in UTF-16 units, so a
  // character outside the basic plane counts as two.
  return Utf16ToUtf8(units, count, out, outSize);
}

uint16_t PosixPlatform::UserDefaultLanguage() {
  return LanguageFromLocale(MessageLocale());
}

// As GetModuleFileNameA: a path too long is cut to fit with its terminator,
// and the result is then bufferSize.
uint32_t PosixPlatform::OwnPath(char* buffer, uint32_t bufferSize) {
  // Without this, bufferSize - 1 below would wrap around and the terminator would land outside the
  // buffer.
  if (bufferSize == 0) return 0;
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  // A failed read is treated as an empty path: the buffer gets just its terminator and the result
  // is 0.
  if (length < 0) length = 0;
  uint32_t copied = static_cast<uint32_t>(length);
  uint32_t result = copied;
  // Equality is cut too, since the terminator needs a place. With bufferSize 5 and a path of 20
  // bytes, 4 bytes and the terminator are written and 5 is returned. A path of 4 bytes fits whole
  // and returns 4.
  if (copied >= bufferSize) {
    copied = bufferSize - 1;
    result = bufferSize;
  }
  std::copy(path, path + copied, buffer);
  buffer[copied] = '\0';
  return result;
}

// The box becomes its caption, a rule and its text on the terminal; errors
// go to stderr.
void PosixPlatform::ShowMessage(const char* text, const char* caption,
                                uint32_t style) {
  // In a Windows message box style the icon is a number within the 0xF0 bits, not a set of flags,
  // so the masked value is compared whole; button bits do not matter.
  std::FILE* out = (style & 0xF0) == kMessageIconError ? stderr : stdout;
  std::string title = caption ? caption : "";
  // The rule has one dash per byte of the caption. A null or empty caption still gives an empty
  // line and a single dash, so the output keeps its three parts.
  std::fprintf(out, "%s\n%s\n%s\n", title.c_str(),
               std::string(title.empty() ? 1 : title.size(), '-').c_str(),
               text ? text : "");
  std::fflush(out);
}

LibraryHandle PosixPlatform::LoadLibrary(const char* path) {
  // RTLD_NOW resolves the library's functions here, so a missing one fails the load and sets the
  // error code instead of ending the program at a later call. RTLD_LOCAL keeps its symbols from
  // being used to resolve other libraries.
  void* library = ::dlopen(UnixPath(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) lastError_ = kStatusModuleNotFound;
  return reinterpret_cast<LibraryHandle>(library);
}

void* PosixPlatform::FindEntryPoint(LibraryHandle library, const char* name) {
  // On Linux a null handle would make dlsym search the symbols of the whole program, so it is
  // stopped here and reported as an invalid handle.
  void* entry = library ? ::dlsym(reinterpret_cast<void*>(library), name) : nullptr;
  if (!entry) lastError_ = library ? kStatusProcNotFound : kStatusInvalidHandle;
  return entry;
}

void PosixPlatform::FreeLibrary(LibraryHandle library) {
  if (library) ::dlclose(reinterpret_cast<void*>(library));
}

int PosixPlatform::OpenReadOnly(const char* path) {
  int fd = ::open(UnixPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The Windows runtime refuses to open a folder as a file; so do we.
  struct stat info;
  // open itself accepts a folder when it is only for reading, so the descriptor has to be asked.
  // Asking it instead of the path leaves no gap in which the name could change.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = EACCES;
    return -1;
  }
  return fd;
}

int PosixPlatform::ReadFile(int fd, void* buffer, uint32_t count) {
  // The result is an int with -1 for failure, so a larger request is cut to what an int can
  // report. The caller must expect fewer bytes than asked for.
  if (count > INT_MAX) count = INT_MAX;
  return static_cast<int>(::read(fd, buffer, count));
}

int PosixPlatform::WriteFile(int fd, const void* buffer, uint32_t count) {
  // The Windows runtime writes nothing and succeeds on an empty write, even
  // to a read-only descriptor; Linux would report EBADF.
  if (count == 0) return 0;
  if (count > INT_MAX) count = INT_MAX;
  return static_cast<int>(::write(fd, buffer, count));
}

int PosixPlatform::CreateNewFile(const char* path, bool ownerOnly) {
  // An existing file is left as it is and reported as EEXIST.
  return ::open(UnixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                ownerOnly ? 0600 : 0644);
}

int PosixPlatform::ReplaceFile(const char* from, const char* to) {
  const std::string source = UnixPath(from), target = UnixPath(to);
  struct stat status;
  // The mode is set before the rename, while the old file is still in place: if chmod fails, the
  // target is untouched.
  if (::stat(target.c_str(), &status) == 0 && ::chmod(source.c_str(), status.st_mode & 07777) != 0) {
    return -1;
  }
  // rename swaps the name in one step, so a reader opens either the old file or the new one. Both
  // must be on one file system.
  return ::rename(source.c_str(), target.c_str());
}

int PosixPlatform::CreateFolder(const char* path) {
  return ::mkdir(UnixPath(path).c_str(), 0777);
}

int32_t PosixPlatform::SeekFile(int fd, int32_t offset, int origin) {
  // The origin goes to lseek as it is: 0 counts from the start, 1 from the current position, 2
  // from the end.
  off_t result = ::lseek(fd, offset, origin);
  // Offsets are 32-bit on both sides; a larger one is not representable.
  if (result > INT32_MAX) {
    errno = EINVAL;
    return -1;
  }
  // A failed lseek arrives here as -1, below the limit above, and keeps its own errno.
  return static_cast<int32_t>(result);
}

int PosixPlatform::CloseFile(int fd) { return ::close(fd); }

}  // namespace

Platform& Platform::Default() {
  // Built at the first call and shared by all callers, together with its open registry keys and
  // last error.
  static PosixPlatform platform;
  return platform;
}

}  // namespace qdb
