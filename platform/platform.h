// The updater's interface to the operating system. The bundle's stub and
// qdbtool use it too, and each adds an interface of its own (extraction.h,
// file_creation.h): every implementation of each lies in a file of its own,
// so the updater links nothing it never calls.
//
// Everything above this interface is written once and speaks Windows terms:
// status values that cross it are Windows system error codes on every
// platform (status.h). Production code uses Platform::Default(); tests pass
// a FakePlatform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"
#include "resources/resource_block.h"

namespace qdb {

// Opaque handles. Each implementation decides what they hold; 0 is "none".
using RegistryKey = std::uintptr_t;
using ModuleHandle = std::uintptr_t;
using LibraryHandle = std::uintptr_t;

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
  // denying other readers or writers. The files that extraction and file
  // creation make are written and closed through these calls too.
  virtual int OpenReadOnly(const char* path) = 0;
  virtual int ReadFile(int fd, void* buffer, uint32_t count) = 0;
  virtual int WriteFile(int fd, const void* buffer, uint32_t count) = 0;
  virtual int32_t SeekFile(int fd, int32_t offset, int origin) = 0;
  virtual int CloseFile(int fd) = 0;
};

}  // namespace qdb
