/*
 * Answers a dry run's platform calls from the supplied registry and language, from the real
 * platform, from recordings, or with a fixed refusal. File operations forwarded to real_ do reach
 * the disk. LoadLibrary reads the library's bytes as data and FindEntryPoint searches those same
 * bytes, so the load has to come first. The pointers it hands out lead to the two functions below,
 * which report back through `recording` to the object's call list.
 */
#include "tools/dry_run_platform.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "updater/setup_interface.h"
#include "tools/file_io.h"

namespace qdb::tool {
namespace {

// The library's entry points are plain functions: they reach the platform
// that recorded the load through this pointer, set for its lifetime.
DryRunPlatform* recording = nullptr;

// Nonzero, because LoadLibrary returns 0 for a failed load.
constexpr LibraryHandle kRecordedLibrary = 1;
constexpr uint32_t kStatusModuleNotFound = 126;
constexpr uint32_t kStatusBadImage = 193;  // ERROR_BAD_EXE_FORMAT

// Called through a void pointer, so the parameter list and calling convention must stay those the
// updater expects. `status` is written unchecked and must not be null.
int32_t QDB_LIBRARY_CALL UpdatePackages(int32_t, const char* command, int32_t, int32_t,
                                        uint32_t* status) {
  recording->Record(kUpdatePackagesEntry, command);
  *status = kSetupStatusContinue;
  return 0;
}

// Reports status 0 where UpdatePackages reports kSetupStatusContinue; both return 0.
int32_t QDB_LIBRARY_CALL UpdateFiles(int32_t, const char* command, int32_t, int32_t,
                                     uint32_t* status) {
  recording->Record(kUpdateFilesEntry, command);
  *status = 0;
  return 0;
}

}  // namespace

// `real` is held by reference and must outlive this object. Keep one instance alive at a time: the
// latest one constructed receives the recordings, and destroying any instance clears the pointer.
DryRunPlatform::DryRunPlatform(Platform& real, RegistryTree registry, uint16_t language,
                               UpdaterBuild build)
    : real_(real), registryTree_(std::move(registry)), language_(language), build_(build) {
  recording = this;
}

DryRunPlatform::~DryRunPlatform() { recording = nullptr; }

// Copies both strings, so the caller's buffers may go afterwards. A null command is kept as "",
// since a std::string cannot be built from null.
void DryRunPlatform::Record(const char* entryPoint, const char* command) {
  calls_.push_back({entryPoint, command ? command : ""});
}

uint32_t DryRunPlatform::OpenRegistryKey(RegistryRoot root, const char* subkey,
                                         RegistryKey* key) {
  return registry_.Open(registryTree_, root, subkey, key);
}

uint32_t DryRunPlatform::QueryRegistryValue(RegistryKey key, const char* valueName,
                                            uint8_t* data, uint32_t* size) {
  return registry_.Query(key, valueName, data, size);
}

void DryRunPlatform::CloseRegistryKey(RegistryKey key) { registry_.Close(key); }

uint32_t DryRunPlatform::ReadProfileString(const char* section, const char* key,
                                           const char* defaultValue, char* buffer,
                                           uint32_t bufferSize, const char* path) {
  return real_.ReadProfileString(section, key, defaultValue, buffer, bufferSize, path);
}

ResourceBlock DryRunPlatform::FindStringBlock(ModuleHandle module, uint16_t blockNumber,
                                              uint16_t language) {
  return real_.FindStringBlock(module, blockNumber, language);
}

uint32_t DryRunPlatform::ConvertToAnsi(const char16_t* units, uint32_t count, char* out,
                                       uint32_t outSize) {
  return real_.ConvertToAnsi(units, count, out, outSize);
}

// Given 1031 it answers 1031 whatever the real platform would say; given 0 it asks the real one.
uint16_t DryRunPlatform::UserDefaultLanguage() {
  return language_ ? language_ : real_.UserDefaultLanguage();
}

uint32_t DryRunPlatform::OwnPath(char* buffer, uint32_t bufferSize) {
  return real_.OwnPath(buffer, bufferSize);
}

// Shows nothing and returns at once. A second message replaces the first, so box() holds the last
// one.
void DryRunPlatform::ShowMessage(const char* text, const char* caption, uint32_t style) {
  box_ = {true, caption, text, style};
}

// The library is not loaded: its file says whether the updater could load
// it, and which entry points it would find there.
LibraryHandle DryRunPlatform::LoadLibrary(const char* path) {
  // Stored before the read, so library() names the file even when the load fails.
  library_ = path;
  std::string error;
  libraryFound_ = ReadFileBytes(path, libraryFile_, error);
  if (!libraryFound_) {
    libraryProblem_ = "no such file: the load fails";
    lastError_ = kStatusModuleNotFound;
    return 0;
  }
  // A file refused here leaves libraryFound_ true, which tells an unusable library from an absent
  // one.
  if (std::string problem; !IsLoadableLibrary(libraryFile_, build_, problem)) {
    libraryProblem_ = problem + ": the load fails";
    lastError_ = kStatusBadImage;
    return 0;
  }
  return kRecordedLibrary;
}

// Succeeds only for the two names with a recorder above, and only when the file exports them.
void* DryRunPlatform::FindEntryPoint(LibraryHandle library, const char* name) {
  const bool exported = library == kRecordedLibrary && ExportsName(libraryFile_, name);
  if (exported && !std::strcmp(name, kUpdatePackagesEntry)) {
    return reinterpret_cast<void*>(&UpdatePackages);
  }
  if (exported && !std::strcmp(name, kUpdateFilesEntry)) {
    return reinterpret_cast<void*>(&UpdateFiles);
  }
  // The first problem is kept: if both lookups fail, the text names the entry point asked for
  // first.
  if (libraryProblem_.empty()) libraryProblem_ = std::string("exports no ") + name + ": the lookup fails";
  lastError_ = kStatusProcNotFound;
  return nullptr;
}

// Nothing was loaded, so there is nothing to release, and the recorded results stay readable.
void DryRunPlatform::FreeLibrary(LibraryHandle) {}

// A success does not reset the value, so it means something only right after a failed load or
// lookup.
uint32_t DryRunPlatform::LastError() { return lastError_; }

// Descriptors come from real_, so the calls below must hand them back to the same platform.
int DryRunPlatform::OpenReadOnly(const char* path) { return real_.OpenReadOnly(path); }

int DryRunPlatform::ReadFile(int fd, void* buffer, uint32_t count) {
  return real_.ReadFile(fd, buffer, count);
}

int DryRunPlatform::WriteFile(int fd, const void* buffer, uint32_t count) {
  return real_.WriteFile(fd, buffer, count);
}

int32_t DryRunPlatform::SeekFile(int fd, int32_t offset, int origin) {
  return real_.SeekFile(fd, offset, origin);
}

int DryRunPlatform::CloseFile(int fd) { return real_.CloseFile(fd); }

int DryRunPlatform::CreateNewFile(const char* path, bool ownerOnly) {
  return real_.CreateNewFile(path, ownerOnly);
}

int DryRunPlatform::ReplaceFile(const char* from, const char* to) {
  return real_.ReplaceFile(from, to);
}

int DryRunPlatform::CreateFolder(const char* path) { return real_.CreateFolder(path); }

namespace {
constexpr uint32_t kNotSupported = 50;
}  // namespace

// The refusals return before touching their output parameters, so a caller must check the result
// before using those.
uint32_t DryRunPlatform::TemporaryFolder(std::string&, size_t) { return kNotSupported; }
uint32_t DryRunPlatform::RandomBytes(uint8_t*, uint32_t) { return kNotSupported; }
uint32_t DryRunPlatform::CreatePrivateFolder(const char*, FolderHold*) { return kNotSupported; }
// Descriptor calls report failure as -1 with errno, not as a status code.
int DryRunPlatform::CreatePrivateFile(const char*) {
  errno = EACCES;
  return -1;
}
uint32_t DryRunPlatform::RemoveFolder(const char*, FolderHold) { return kNotSupported; }
void DryRunPlatform::RemoveStaleFolders(const char*, const char*) {}
uint32_t DryRunPlatform::RunProgram(const char*, const std::vector<std::string>&, uint32_t*) {
  return kNotSupported;
}

}  // namespace qdb::tool
