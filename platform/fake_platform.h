// The Platform and the Extraction for tests: registry, profiles, language,
// own path and libraries held in memory, message boxes captured, files,
// folders and string tables real. Tests set it up through its members and
// setters, and can make any one call that a real system may fail fail with a
// chosen error.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/extraction.h"
#include "platform/platform.h"
#include "platform/posix/profile_file.h"
#include "platform/registry_handles.h"

namespace qdb {

// The seam calls a real system may fail.
enum class SeamCall {
  kAny,  // in a Fault: counts every call below
  kOpenRegistryKey,
  kQueryRegistryValue,
  kReadProfileString,
  kFindStringBlock,
  kConvertToAnsi,
  kOwnPath,
  kLoadLibrary,
  kFindEntryPoint,
  kOpenFile,
  kReadFile,
  kSeekFile,
  kCloseFile,
  kWriteFile,
  kOpenOwnFile,
  kTemporaryFolder,
  kRandomBytes,
  kCreatePrivateFolder,
  kCreatePrivateFile,
  kRemoveFolder,
  kRemoveStaleFolders,
  kRunProgram,
};
const char* SeamCallName(SeamCall call);

// ReadFile's other fault: fewer bytes than asked for, but at least one.
inline constexpr int kShortRead = 0;

// What each call can really give when it fails: errno values for the file
// calls (or kShortRead), status codes for the registry and library calls;
// the profile, string-table, conversion and own-path calls fail one way
// only (listed as 0): a value read as missing, no block, nothing converted,
// no path; so does RemoveStaleFolders: it removes nothing.
const std::vector<int>& FaultErrors(SeamCall call);

// The `nth` call (from 1) of `call`, or of all of them when kAny, fails
// with `error`; nth 0 fails nothing.
struct Fault {
  SeamCall call = SeamCall::kAny;
  uint32_t nth = 0;
  int error = 0;
};

class FakePlatform : public Platform, public Extraction {
 public:
  struct Message {
    std::string text;
    std::string caption;
    uint32_t style = 0;
  };
  // A library's entry points by name.
  using EntryPoints = std::map<std::string, void*, std::less<>>;

  // --- Setup ----------------------------------------------------------------
  // Values under HKEY_LOCAL_MACHINE\`subkey`. A string is stored with its
  // terminating NUL, as the registry stores it.
  void SetRegistryString(std::string_view subkey, std::string_view name,
                         std::string_view value);
  void SetRegistryDword(std::string_view subkey, std::string_view name,
                        uint32_t value);
  void SetRegistryBinary(std::string_view subkey, std::string_view name,
                         RegistryData value);
  void SetProfileString(const std::string& path, std::string_view section,
                        std::string_view key, std::string_view value);
  // Replaces the embedded string-table block; empty data means no block.
  void SetStringBlock(uint16_t blockNumber, uint16_t language,
                      std::vector<uint8_t> data);
  // A library that LoadLibrary(path) finds, exact path.
  void AddLibrary(std::string path, EntryPoints entryPoints);

  // --- What the code under test did -----------------------------------------
  // Whether a registry value of this name was queried (any case).
  bool WasQueried(std::string_view valueName) const;
  size_t OpenRegistryKeys() const { return registry_.OpenCount(); }

  uint16_t userLanguage = 0x0409;
  std::string ownPath = "C:\\Program Files\\qdbupdate\\qdbupdate.exe";
  std::vector<Message> messages;
  std::vector<std::string> registryQueries;
  int libraryLoads = 0;
  int libraryFrees = 0;
  int openFiles = 0;  // descriptors opened and not yet closed

  // The self-extractor's calls: folders and files are real, under
  // `temporaryFolder` (which the test makes), or `shortTemporaryFolder`
  // when only that is short enough; random bytes count up, each call's
  // bytes all equal; `program` stands in for every program started and
  // gives its exit code; none set, the program is not found.
  std::string temporaryFolder;
  std::string shortTemporaryFolder;
  uint8_t nextRandom = 0;
  std::function<uint32_t(const std::string& program, const std::vector<std::string>& arguments)>
      program;
  int heldFolders = 0;  // private folders created and not yet removed

  // Told when a call enters and leaves the fake's own work, which a real
  // system would do outside the program's heap (the allocation sweep
  // leaves it out).
  void (*systemWork)(bool inside) = nullptr;

  // --- Faults ---------------------------------------------------------------
  // From now on, counting afresh.
  void InjectFault(Fault fault) {
    fault_ = fault;
    faultCount_ = 0;
  }
  // The calls a fault may hit, in the order they were made.
  std::vector<SeamCall> calls;

  // --- Platform ---------------------------------------------------------------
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
  uint16_t UserDefaultLanguage() override { return userLanguage; }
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
  int32_t SeekFile(int fd, int32_t offset, int origin) override;
  int CloseFile(int fd) override;

  // --- Extraction -------------------------------------------------------------
  // Opens `ownPath`.
  int OpenOwnFile() override;
  uint32_t TemporaryFolder(std::string& path, size_t longest) override;
  uint32_t RandomBytes(uint8_t* buffer, uint32_t count) override;
  uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) override;
  int CreatePrivateFile(FolderHold folder, const char* path, const char* name) override;
  uint32_t RemoveFolder(const char* path, FolderHold hold) override;
  void RemoveStaleFolders(const char* parent, const char* prefix) override;
  // Calls `program` with the program's path, joined with a backslash.
  uint32_t RunProgram(FolderHold folder, const char* path, const char* name,
                      const std::vector<std::string>& arguments, uint32_t* exitCode) override;

 private:
  // Records the call; true when the fault hits it.
  bool Fails(SeamCall call);

  Fault fault_;
  uint32_t faultCount_ = 0;
  RegistryTree registryTree_;
  RegistryHandles registry_;
  std::map<std::string, ProfileSections> profiles_;
  std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> stringBlocks_;
  std::map<std::string, EntryPoints> libraries_;
  std::map<LibraryHandle, const EntryPoints*> loaded_;
  LibraryHandle nextLibrary_ = 1;
  uint32_t lastError_ = 0;
};

}  // namespace qdb
