// The one place that knows which operating system the updater runs on.
//
// Everything above this interface is written once and speaks Windows terms:
// status values that cross it are Windows system error codes on every
// platform, so no caller ever branches on the operating system. Production
// code uses Platform::Default(); tests pass a FakePlatform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/resource_block.h"

namespace qdb {

// Windows system error codes, used as statuses on both sides of the seam.
enum : uint32_t {
  kStatusSuccess = 0,
  kStatusFileNotFound = 2,
  kStatusInvalidHandle = 6,
  kStatusProcNotFound = 127,
  kStatusAlreadyExists = 183,
  kStatusFilenameTooLong = 206,
  kStatusMoreData = 234,
};

// Opaque handles. Each implementation decides what they hold; 0 is "none".
using RegistryKey = std::uintptr_t;
using ModuleHandle = std::uintptr_t;
using LibraryHandle = std::uintptr_t;
// A folder this process keeps others from removing while it works in it.
using FolderHold = std::uintptr_t;

// The only registry root the updater reads.
enum class RegistryRoot { LocalMachine };

// Message box styles the run uses (the Windows MB_* values).
enum : uint32_t {
  kMessageIconError = 0x10,
  kMessageIconInformation = 0x40,
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The real operating system of this build.
  static Platform& Default();

  // --- Registry, read only ------------------------------------------------
  // RegOpenKeyExA(root, subkey, 0, KEY_READ, key).
  virtual uint32_t OpenRegistryKey(RegistryRoot root, const char* subkey,
                                   RegistryKey* key) = 0;
  // RegQueryValueExA: with data null only *size is set to the data's size;
  // otherwise *size is the room in data, and data longer than that fails
  // with kStatusMoreData. The value's type is not reported: callers take
  // every value as bytes.
  virtual uint32_t QueryRegistryValue(RegistryKey key, const char* valueName,
                                      uint8_t* data, uint32_t* size) = 0;
  virtual void CloseRegistryKey(RegistryKey key) = 0;

  // --- Private profile (INI) files -----------------------------------------
  // GetPrivateProfileStringA: copies the value, or defaultValue when the
  // file, section or key is missing, into buffer (always terminated) and
  // returns the number of bytes copied without the terminator.
  virtual uint32_t ReadProfileString(const char* section, const char* key,
                                     const char* defaultValue, char* buffer,
                                     uint32_t bufferSize,
                                     const char* path) = 0;

  // --- Resources and text ---------------------------------------------------
  // The RT_STRING block `blockNumber` in `language` of `module`;
  // data null when there is none.
  virtual ResourceBlock FindStringBlock(ModuleHandle module,
                                        uint16_t blockNumber,
                                        uint16_t language) = 0;
  // UTF-16 code units to the ANSI code page (WideCharToMultiByte with
  // GetACP() and WC_COMPOSITECHECK | WC_SEPCHARS). Writes at most outSize
  // bytes, no terminator; returns the bytes written, 0 when it did not fit.
  virtual uint32_t ConvertToAnsi(const char16_t* units, uint32_t count,
                                 char* out, uint32_t outSize) = 0;
  // GetUserDefaultLangID.
  virtual uint16_t UserDefaultLanguage() = 0;

  // --- Process and user interface -------------------------------------------
  // GetModuleFileNameA(nullptr, ...): the program's own file, terminated.
  // Returns the length copied. Where the ANSI code page cannot hold the
  // path, its short (8.3) form when that can be held.
  virtual uint32_t OwnPath(char* buffer, uint32_t bufferSize) = 0;
  // MessageBoxA(nullptr, text, caption, style).
  virtual void ShowMessage(const char* text, const char* caption,
                           uint32_t style) = 0;

  // --- Dynamic libraries ----------------------------------------------------
  // LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR |
  // LOAD_LIBRARY_SEARCH_SYSTEM32), or LOAD_WITH_ALTERED_SEARCH_PATH where
  // the system does not know those flags; 0 on failure.
  virtual LibraryHandle LoadLibrary(const char* path) = 0;
  // GetProcAddress; nullptr when the library lacks the entry point.
  virtual void* FindEntryPoint(LibraryHandle library, const char* name) = 0;
  virtual void FreeLibrary(LibraryHandle library) = 0;
  // GetLastError: the system error code of the last failed call above.
  virtual uint32_t LastError() = 0;

  // --- Read-only file descriptors -------------------------------------------
  // The runtime's descriptor calls. Each returns -1 on failure with errno
  // set as the runtime sets it. OpenReadOnly opens in binary mode without
  // denying other readers or writers.
  virtual int OpenReadOnly(const char* path) = 0;
  virtual int ReadFile(int fd, void* buffer, uint32_t count) = 0;
  virtual int WriteFile(int fd, const void* buffer, uint32_t count) = 0;
  virtual int32_t SeekFile(int fd, int32_t offset, int origin) = 0;
  virtual int CloseFile(int fd) = 0;

  // --- New files (qdbtool's keys) -------------------------------------------
  // Creates `path` for writing in binary mode and returns its descriptor, or
  // -1 with errno set (EEXIST when it exists: nothing is ever replaced).
  // With ownerOnly only the current user may open it from the start: mode
  // 0600, or on Windows a protected access list that names the user alone,
  // given to the call that creates the file.
  virtual int CreateNewFile(const char* path, bool ownerOnly) = 0;
  // Puts the file `from` in place of `to` in one step, replacing a file
  // there and keeping its permission bits (rename; MoveFileExA with
  // MOVEFILE_REPLACE_EXISTING). 0, or -1 with errno set.
  virtual int ReplaceFile(const char* from, const char* to) = 0;
  // mkdir; CreateDirectoryA. 0, or -1 with errno set (EEXIST when it exists).
  virtual int CreateFolder(const char* path) = 0;

  // --- The bundle's private folder (the self-extractor only) ---------------
  // The user's folder for temporary files, without a trailing separator, as
  // a path of at most `longest` bytes that the ANSI calls above (and the
  // updater's command line) can hold: GetTempPathW, else its short form,
  // else ProgramData's or its short form; TMPDIR or /tmp. 0, or a status
  // when no form fits.
  virtual uint32_t TemporaryFolder(std::string& path, size_t longest) = 0;
  // `count` bytes from the system's random generator (RtlGenRandom;
  // getrandom). 0, or a status.
  virtual uint32_t RandomBytes(uint8_t* buffer, uint32_t count) = 0;
  // Creates the folder `path` new, open to the current user alone from its
  // creation (a protected access list naming the user, given to
  // CreateDirectoryA; mode 0700), and holds it for this process until
  // RemoveFolder: meanwhile RemoveStaleFolders leaves it alone. 0, or a
  // status (kStatusAlreadyExists when something has that name).
  virtual uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) = 0;
  // A new file in such a folder, open for writing in binary mode, as
  // CreateNewFile(path, true); on Linux its owner may also run it. The
  // descriptor, or -1 with errno set.
  virtual int CreatePrivateFile(const char* path) = 0;
  // Removes the files in the folder `path` (it has no subfolders) and the
  // folder, letting go of `hold` (0: none) in any case. 0, or the status of
  // the first failure.
  virtual uint32_t RemoveFolder(const char* path, FolderHold hold) = 0;
  // Removes, with their files, the folders in `parent` whose names begin
  // with `prefix`, that belong to the current user and that no process
  // holds; links are never followed. What cannot be removed stays.
  virtual void RemoveStaleFolders(const char* parent, const char* prefix) = 0;
  // Starts the program file `program` with `arguments` (each passed as one
  // argument), waits for it to end and sets *exitCode to its exit code. 0,
  // or a status when it could not be started.
  virtual uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                              uint32_t* exitCode) = 0;
};

}  // namespace qdb
