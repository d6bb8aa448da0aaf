// The platform of qdbtool's dry run: the real one for files, profiles and the
// message tables, with a registry and a user's language that the publisher
// gives, and the setup interface library recorded instead of loaded. Its
// entry points answer as an installer that succeeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/registry_handles.h"
#include "tools/program_file.h"

namespace qdb::tool {

struct RecordedCall {
  std::string entryPoint;
  std::string command;
};

struct RecordedBox {
  bool shown = false;
  std::string caption, text;
  uint32_t style = 0;
};

class DryRunPlatform : public Platform {
 public:
  // `language` 0 leaves the user's language to the real platform. The
  // setup library is judged as the updater of `build` would load it.
  DryRunPlatform(Platform& real, RegistryTree registry, uint16_t language, UpdaterBuild build);
  ~DryRunPlatform() override;
  DryRunPlatform(const DryRunPlatform&) = delete;
  DryRunPlatform& operator=(const DryRunPlatform&) = delete;

  // The library the run asked for ("" when it never got that far), whether
  // a file by that name could be read, why the updater could not use it
  // ("" when it could; read from the file, which is never loaded: a load or
  // lookup that fails here fails as on a user's machine), and the calls
  // made into it.
  const std::string& library() const { return library_; }
  bool libraryFound() const { return libraryFound_; }
  const std::string& libraryProblem() const { return libraryProblem_; }
  const std::vector<RecordedCall>& calls() const { return calls_; }
  const RecordedBox& box() const { return box_; }

  void Record(const char* entryPoint, const char* command);

  uint32_t OpenRegistryKey(RegistryRoot root, const char* subkey, RegistryKey* key) override;
  uint32_t QueryRegistryValue(RegistryKey key, const char* valueName, uint8_t* data,
                              uint32_t* size) override;
  void CloseRegistryKey(RegistryKey key) override;
  uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                             char* buffer, uint32_t bufferSize, const char* path) override;
  ResourceBlock FindStringBlock(ModuleHandle module, uint16_t blockNumber,
                                uint16_t language) override;
  uint32_t ConvertToAnsi(const char16_t* units, uint32_t count, char* out,
                         uint32_t outSize) override;
  uint16_t UserDefaultLanguage() override;
  uint32_t OwnPath(char* buffer, uint32_t bufferSize) override;
  void ShowMessage(const char* text, const char* caption, uint32_t style) override;
  LibraryHandle LoadLibrary(const char* path) override;
  void* FindEntryPoint(LibraryHandle library, const char* name) override;
  void FreeLibrary(LibraryHandle library) override;
  uint32_t LastError() override;
  int OpenReadOnly(const char* path) override;
  int ReadFile(int fd, void* buffer, uint32_t count) override;
  int WriteFile(int fd, const void* buffer, uint32_t count) override;
  int32_t SeekFile(int fd, int32_t offset, int origin) override;
  int CloseFile(int fd) override;
  int CreateNewFile(const char* path, bool ownerOnly) override;
  int ReplaceFile(const char* from, const char* to) override;
  int CreateFolder(const char* path) override;
  // The dry run extracts nothing and starts nothing: each refuses.
  uint32_t TemporaryFolder(std::string& path, size_t longest) override;
  uint32_t RandomBytes(uint8_t* buffer, uint32_t count) override;
  uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) override;
  int CreatePrivateFile(const char* path) override;
  uint32_t RemoveFolder(const char* path, FolderHold hold) override;
  void RemoveStaleFolders(const char* parent, const char* prefix) override;
  uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                      uint32_t* exitCode) override;

 private:
  Platform& real_;
  RegistryTree registryTree_;
  RegistryHandles registry_;
  uint16_t language_;
  UpdaterBuild build_;
  std::string library_;
  bool libraryFound_ = false;
  std::string libraryProblem_;
  std::string libraryFile_;  // its bytes, for the entry points it exports
  std::vector<RecordedCall> calls_;
  RecordedBox box_;
  uint32_t lastError_ = 0;
};

}  // namespace qdb::tool
