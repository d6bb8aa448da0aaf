/*
 * Plays the operating system for tests: registry, profiles, string blocks and libraries are
 * answered from memory, while file and folder calls go on to the real Platform and Extraction. A
 * call that can be made to fail asks Fails, which logs it and decides whether the injected fault
 * hits, and then reports the failure in its own way: a status, -1 with errno, a null result with
 * LastError, or an empty answer. Tests fill the maps through the setters first, run the code, then
 * read the logs and the counters of open files, held folders and library loads.
 */
#include "platform/fake_platform.h"

#include <algorithm>
#include <cerrno>

#include "platform/text_match.h"
#include "platform/utf8.h"
#include "resources/string_blocks.h"

namespace qdb {
namespace {

constexpr uint32_t kStatusModuleNotFound = 126;

// The setters take a key path without its root, and the tree is filled by full path: "SOFTWARE" is
// stored as "HKEY_LOCAL_MACHINE\SOFTWARE".
std::string LocalMachinePath(std::string_view subkey) {
  return "HKEY_LOCAL_MACHINE\\" + std::string(subkey);
}

// Brackets the work the fake does in place of the system.
class SystemWork {
 public:
  // Declare it as the first local of a method: locals are destroyed in reverse order, so the
  // memory of the later ones is then released before the hook hears that the work has ended.
  explicit SystemWork(void (*hook)(bool inside)) : hook_(hook) {
    if (hook_) hook_(true);
  }
  // Running in the destructor keeps the two hook calls paired on each early return.
  ~SystemWork() {
    if (hook_) hook_(false);
  }
  // A copy would report the end of the same work a second time.
  SystemWork(const SystemWork&) = delete;
  SystemWork& operator=(const SystemWork&) = delete;

 private:
  void (*hook_)(bool inside);
};

}  // namespace

// Gives the name of the method behind a call, which can differ from the enumerator: kOpenFile
// reads as "OpenReadOnly". The switch has no default, so that a compiler can warn about an
// enumerator without a case.
const char* SeamCallName(SeamCall call) {
  switch (call) {
    case SeamCall::kAny: return "any call";
    case SeamCall::kOpenRegistryKey: return "OpenRegistryKey";
    case SeamCall::kQueryRegistryValue: return "QueryRegistryValue";
    case SeamCall::kReadProfileString: return "ReadProfileString";
    case SeamCall::kFindStringBlock: return "FindStringBlock";
    case SeamCall::kConvertToAnsi: return "ConvertToAnsi";
    case SeamCall::kOwnPath: return "OwnPath";
    case SeamCall::kLoadLibrary: return "LoadLibrary";
    case SeamCall::kFindEntryPoint: return "FindEntryPoint";
    case SeamCall::kOpenFile: return "OpenReadOnly";
    case SeamCall::kReadFile: return "ReadFile";
    case SeamCall::kSeekFile: return "SeekFile";
    case SeamCall::kCloseFile: return "CloseFile";
    case SeamCall::kWriteFile: return "WriteFile";
    case SeamCall::kOpenOwnFile: return "OpenOwnFile";
    case SeamCall::kTemporaryFolder: return "TemporaryFolder";
    case SeamCall::kRandomBytes: return "RandomBytes";
    case SeamCall::kCreatePrivateFolder: return "CreatePrivateFolder";
    case SeamCall::kCreatePrivateFile: return "CreatePrivateFile";
    case SeamCall::kRemoveFolder: return "RemoveFolder";
    case SeamCall::kRemoveStaleFolders: return "RemoveStaleFolders";
    case SeamCall::kRunProgram: return "RunProgram";
  }
  return "?";
}

// The lists are function statics, so the returned reference stays valid until the program ends. A
// test can go through a call's list and inject each entry in turn; whether a number is an errno
// value or a status depends on the call.
const std::vector<int>& FaultErrors(SeamCall call) {
  // kOneWay holds a single 0 so that a loop over the errors still runs once for calls that fail in
  // one way only; kNone is empty, so the same loop does nothing for kAny.
  static const std::vector<int> kNone, kOneWay = {0};
  // Not found (deleted meanwhile), access denied; a value that grew
  // between the size query and the read gives "more data".
  static const std::vector<int> kRegistryOpen = {kStatusFileNotFound, 5};
  static const std::vector<int> kRegistryQuery = {kStatusFileNotFound, 5, kStatusMoreData};
  // Module not found, access denied, not a valid image for this machine.
  static const std::vector<int> kLoad = {126, 5, 193};
  static const std::vector<int> kLookup = {kStatusProcNotFound};
  static const std::vector<int> kOpen = {ENOENT, EACCES, EMFILE, EINTR};
  // kShortRead is 0, which is no errno value, so ReadFile can tell it from the real errors beside
  // it.
  static const std::vector<int> kRead = {EIO, EINTR, kShortRead};
  static const std::vector<int> kSeek = {EINVAL};
  static const std::vector<int> kClose = {EIO, EINTR};
  static const std::vector<int> kWrite = {ENOSPC, EIO};
  // Path not found; a device that does not work.
  static const std::vector<int> kTemporary = {3}, kRandom = {31};
  // Exists (a name to draw again), access denied, disk full, path not found.
  static const std::vector<int> kFolder = {kStatusAlreadyExists, 5, 112, 3};
  static const std::vector<int> kCreate = {EEXIST, EACCES, ENOSPC};
  // Access denied; a file still open (sharing violation).
  static const std::vector<int> kRemove = {5, 32};
  // Not found, access denied, not a program for this system.
  static const std::vector<int> kRun = {2, 5, 193};
  switch (call) {
    case SeamCall::kAny: return kNone;
    case SeamCall::kOpenRegistryKey: return kRegistryOpen;
    case SeamCall::kQueryRegistryValue: return kRegistryQuery;
    case SeamCall::kReadProfileString:
    case SeamCall::kFindStringBlock:
    case SeamCall::kConvertToAnsi:
    case SeamCall::kOwnPath: return kOneWay;
    case SeamCall::kLoadLibrary: return kLoad;
    case SeamCall::kFindEntryPoint: return kLookup;
    case SeamCall::kOpenFile:
    case SeamCall::kOpenOwnFile: return kOpen;
    case SeamCall::kReadFile: return kRead;
    case SeamCall::kSeekFile: return kSeek;
    case SeamCall::kCloseFile: return kClose;
    case SeamCall::kWriteFile: return kWrite;
    case SeamCall::kTemporaryFolder: return kTemporary;
    case SeamCall::kRandomBytes: return kRandom;
    case SeamCall::kCreatePrivateFolder: return kFolder;
    case SeamCall::kCreatePrivateFile: return kCreate;
    case SeamCall::kRemoveFolder: return kRemove;
    case SeamCall::kRemoveStaleFolders: return kOneWay;
    case SeamCall::kRunProgram: return kRun;
  }
  return kNone;
}

// Must run exactly once for each seam call, as a second run would shift the count. The call is
// logged before the fault is looked at, so a run without a fault shows how many calls there are to
// fail.
bool FakePlatform::Fails(SeamCall call) {
  calls.push_back(call);
  if (fault_.nth == 0 || (fault_.call != SeamCall::kAny && fault_.call != call)) return false;
  // Only calls that match the fault are counted, and only one is hit. With kReadFile and nth 2,
  // the first read counts 1 and passes, an open in between is not counted, the second read counts
  // 2 and fails, and the third counts 3 and passes.
  return ++faultCount_ == fault_.nth;
}

void FakePlatform::SetRegistryString(std::string_view subkey,
                                     std::string_view name,
                                     std::string_view value) {
  // The NUL is part of the stored size: "abc" becomes the four bytes 61 62 63 00.
  RegistryData data(value.begin(), value.end());
  data.push_back(0);
  SetRegistryBinary(subkey, name, std::move(data));
}

void FakePlatform::SetRegistryDword(std::string_view subkey,
                                    std::string_view name, uint32_t value) {
  // Lowest byte first, as Windows stores a DWORD: 0x0409 becomes 09 04 00 00.
  SetRegistryBinary(subkey, name,
                    {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

void FakePlatform::SetRegistryBinary(std::string_view subkey,
                                     std::string_view name, RegistryData value) {
  registryTree_.Set(LocalMachinePath(subkey), name, std::move(value));
}

void FakePlatform::SetProfileString(const std::string& path,
                                    std::string_view section,
                                    std::string_view key,
                                    std::string_view value) {
  // The first value for a path creates its profile. The path is matched exactly, so
  // ReadProfileString must be given the same spelling.
  profiles_[path].Add(section, key, value);
}

void FakePlatform::SetStringBlock(uint16_t blockNumber, uint16_t language,
                                  std::vector<uint8_t> data) {
  stringBlocks_[{blockNumber, language}] = std::move(data);
}

void FakePlatform::AddLibrary(std::string path, EntryPoints entryPoints) {
  libraries_[std::move(path)] = std::move(entryPoints);
}

bool FakePlatform::WasQueried(std::string_view valueName) const {
  // Both sides are folded, because the log keeps each name as the caller spelled it.
  std::string wanted = FoldCase(valueName);
  return std::any_of(registryQueries.begin(), registryQueries.end(),
                     [&](const std::string& name) { return FoldCase(name) == wanted; });
}

uint32_t FakePlatform::OpenRegistryKey(RegistryRoot root, const char* subkey,
                                       RegistryKey* key) {
  const SystemWork work(systemWork);
  // On a fault the registry is not touched and `*key` keeps what it held.
  if (Fails(SeamCall::kOpenRegistryKey)) return static_cast<uint32_t>(fault_.error);
  return registry_.Open(registryTree_, root, subkey, key);
}

uint32_t FakePlatform::QueryRegistryValue(RegistryKey key,
                                          const char* valueName, uint8_t* data,
                                          uint32_t* size) {
  const SystemWork work(systemWork);
  // Logged ahead of the fault check, so WasQueried also finds a query that was made to fail. A
  // null name is logged as an empty one.
  registryQueries.push_back(valueName ? valueName : "");
  if (Fails(SeamCall::kQueryRegistryValue)) return static_cast<uint32_t>(fault_.error);
  return registry_.Query(key, valueName, data, size);
}

// Does not ask Fails: closing a key is neither logged in `calls` nor open to faults.
void FakePlatform::CloseRegistryKey(RegistryKey key) {
  const SystemWork work(systemWork);
  registry_.Close(key);
}

uint32_t FakePlatform::ReadProfileString(const char* section, const char* key,
                                         const char* defaultValue,
                                         char* buffer, uint32_t bufferSize,
                                         const char* path) {
  const SystemWork work(systemWork);
  std::optional<std::string> value;
  auto profile = path ? profiles_.find(path) : profiles_.end();
  // A fault drops the profile, so the failure takes the same way as a value that is not there.
  // Fails is asked even when the profile was not found, which keeps the log complete.
  if (Fails(SeamCall::kReadProfileString)) profile = profiles_.end();
  if (profile != profiles_.end() && section && key) {
    value = profile->second.Find(section, key);
  }
  return CopyProfileValue(value, defaultValue, buffer, bufferSize);
}

ResourceBlock FakePlatform::FindStringBlock(ModuleHandle, uint16_t blockNumber,
                                            uint16_t language) {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kFindStringBlock)) return {};
  auto block = stringBlocks_.find({blockNumber, language});
  // A block no test has set comes from the embedded table, while one set to empty data counts as
  // absent. Otherwise the result points into the map's own vector, so it holds only until
  // SetStringBlock replaces that block.
  if (block == stringBlocks_.end()) return EmbeddedStringBlock(blockNumber, language);
  if (block->second.empty()) return {};
  return {block->second.data(), static_cast<uint32_t>(block->second.size())};
}

uint32_t FakePlatform::ConvertToAnsi(const char16_t* units, uint32_t count,
                                     char* out, uint32_t outSize) {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kConvertToAnsi)) return 0;
  // UTF-8 stands for the ANSI code page here.
  return Utf16ToUtf8(units, count, out, outSize);
}

uint32_t FakePlatform::OwnPath(char* buffer, uint32_t bufferSize) {
  const SystemWork work(systemWork);
  // Comes before Fails, so a call without room for even the NUL is neither logged nor counted, and
  // the fault branch can write buffer[0].
  if (bufferSize == 0) return 0;
  if (Fails(SeamCall::kOwnPath)) {
    buffer[0] = 0;
    return 0;
  }
  uint32_t copied = CopyProfileString(ownPath, buffer, bufferSize);
  // A count below the length of ownPath means that the path was cut; the full bufferSize is then
  // returned, which is how GetModuleFileName reports truncation.
  return copied < ownPath.size() ? bufferSize : copied;
}

void FakePlatform::ShowMessage(const char* text, const char* caption,
                               uint32_t style) {
  const SystemWork work(systemWork);
  // Null texts are kept as empty strings, since a std::string cannot be made from a null pointer.
  messages.push_back({text ? text : "", caption ? caption : "", style});
}

LibraryHandle FakePlatform::LoadLibrary(const char* path) {
  const SystemWork work(systemWork);
  // Both failures return handle 0 and leave their reason in lastError_; a successful load does not
  // reset it.
  if (Fails(SeamCall::kLoadLibrary)) {
    lastError_ = static_cast<uint32_t>(fault_.error);
    return 0;
  }
  auto library = path ? libraries_.find(path) : libraries_.end();
  if (library == libraries_.end()) {
    lastError_ = kStatusModuleNotFound;
    return 0;
  }
  ++libraryLoads;
  // The pointer leads into libraries_, a std::map whose entries stay in place when others are
  // added, so AddLibrary may still be called while a library is loaded. Each load gets a new
  // handle, even for the same path; handles start at 1 because 0 means failure.
  loaded_[nextLibrary_] = &library->second;
  return nextLibrary_++;
}

void* FakePlatform::FindEntryPoint(LibraryHandle library, const char* name) {
  const SystemWork work(systemWork);
  auto loaded = loaded_.find(library);
  // Checked before Fails, so a lookup through a handle that is not loaded never reaches the log or
  // the fault count.
  if (loaded == loaded_.end()) {
    lastError_ = kStatusInvalidHandle;
    return nullptr;
  }
  auto entry = loaded->second->find(std::string_view(name ? name : ""));
  // Fails stands first in the condition so that a lookup of a missing name is logged too. The
  // status is the same for both reasons, and it is the only one FaultErrors lists for this call.
  if (Fails(SeamCall::kFindEntryPoint) || entry == loaded->second->end()) {
    lastError_ = kStatusProcNotFound;
    return nullptr;
  }
  return entry->second;
}

void FakePlatform::FreeLibrary(LibraryHandle library) {
  const SystemWork work(systemWork);
  // Erase returns 0 for an unknown or already freed handle, so libraryFrees counts only real
  // releases and equals libraryLoads once each library has been freed.
  if (loaded_.erase(library)) ++libraryFrees;
}

// Files are real: tests read fixtures they wrote to a temporary folder.
int FakePlatform::OpenReadOnly(const char* path) {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kOpenFile)) {
    errno = fault_.error;
    return -1;
  }
  const int fd = Platform::Default().OpenReadOnly(path);
  // Only a descriptor that was really opened counts, so openFiles is back at 0 when the code under
  // test has closed all of them.
  if (fd != -1) ++openFiles;
  return fd;
}
int FakePlatform::ReadFile(int fd, void* buffer, uint32_t count) {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kReadFile)) {
    if (fault_.error != kShortRead) {
      errno = fault_.error;
      return -1;
    }
    // A short read still reads real bytes, only half as many: 4096 becomes 2048. A count of 1
    // stays 1, because a result of 0 would look like the end of the file.
    if (count > 1) count /= 2;
  }
  return Platform::Default().ReadFile(fd, buffer, count);
}
int FakePlatform::WriteFile(int fd, const void* buffer, uint32_t count) {
  const SystemWork work(systemWork);
  // The fault takes effect before the real write, so nothing reaches the file.
  if (Fails(SeamCall::kWriteFile)) {
    errno = fault_.error;
    return -1;
  }
  return Platform::Default().WriteFile(fd, buffer, count);
}
int32_t FakePlatform::SeekFile(int fd, int32_t offset, int origin) {
  const SystemWork work(systemWork);
  // A failed seek leaves the file position where it was.
  if (Fails(SeamCall::kSeekFile)) {
    errno = fault_.error;
    return -1;
  }
  return Platform::Default().SeekFile(fd, offset, origin);
}
// A close that fails has released the descriptor all the same.
int FakePlatform::CloseFile(int fd) {
  const SystemWork work(systemWork);
  // The fault is decided first but reported last: the real close runs in between and could change
  // errno, so errno is set after it.
  const bool fails = Fails(SeamCall::kCloseFile);
  const int result = Platform::Default().CloseFile(fd);
  if (result == 0) --openFiles;
  if (!fails) return result;
  errno = fault_.error;
  return -1;
}

int FakePlatform::OpenOwnFile() {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kOpenOwnFile)) {
    errno = fault_.error;
    return -1;
  }
  // Read and closed through the same descriptor calls as other files, so it counts in openFiles
  // too.
  const int fd = Platform::Default().OpenReadOnly(ownPath.c_str());
  if (fd != -1) ++openFiles;
  return fd;
}
uint32_t FakePlatform::TemporaryFolder(std::string& path, size_t longest) {
  if (Fails(SeamCall::kTemporaryFolder)) return static_cast<uint32_t>(fault_.error);
  // The long form is preferred. With a `longest` of 20, a 30-byte temporaryFolder is passed over
  // and a 12-byte shortTemporaryFolder is taken. An empty form counts as not set, and when neither
  // fits `path` is left alone.
  for (const std::string& form : {temporaryFolder, shortTemporaryFolder}) {
    if (!form.empty() && form.size() <= longest) {
      path = form;
      return 0;
    }
  }
  return kStatusFilenameTooLong;
}
uint32_t FakePlatform::RandomBytes(uint8_t* buffer, uint32_t count) {
  if (Fails(SeamCall::kRandomBytes)) return static_cast<uint32_t>(fault_.error);
  // The first call fills the buffer with 0, the next with 1, and after 255 the byte wraps to 0.
  // Successive calls therefore differ, so a name drawn again comes out new, and a faulted call
  // uses up no value.
  std::fill(buffer, buffer + count, nextRandom++);
  return 0;
}
uint32_t FakePlatform::CreatePrivateFolder(const char* path, FolderHold* hold) {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kCreatePrivateFolder)) return static_cast<uint32_t>(fault_.error);
  const uint32_t status = Extraction::Default().CreatePrivateFolder(path, hold);
  // Counted only on success, to be matched by the decrement in RemoveFolder.
  if (status == 0) ++heldFolders;
  return status;
}
int FakePlatform::CreatePrivateFile(FolderHold folder, const char* path, const char* name) {
  const SystemWork work(systemWork);
  if (Fails(SeamCall::kCreatePrivateFile)) {
    errno = fault_.error;
    return -1;
  }
  // The hold passed on is the real one that CreatePrivateFolder returned, and the new descriptor
  // is given back through CloseFile.
  const int fd = Extraction::Default().CreatePrivateFile(folder, path, name);
  if (fd != -1) ++openFiles;
  return fd;
}
// A removal that fails lets go of the hold all the same (the Linux seam's
// hold is the folder's descriptor plus one), and leaves the folder as it is.
uint32_t FakePlatform::RemoveFolder(const char* path, FolderHold hold) {
  const SystemWork work(systemWork);
  // Lowered before the fault check because the hold ends whether or not the removal works; 0 means
  // that there was no hold.
  if (hold != 0) --heldFolders;
  if (Fails(SeamCall::kRemoveFolder)) {
    // A hold of 8 closes descriptor 7. This goes straight to the real Platform: the fake's own
    // CloseFile would log a call the code under test never made and lower openFiles, which never
    // counted this descriptor.
    if (hold != 0) Platform::Default().CloseFile(static_cast<int>(hold - 1));
    return static_cast<uint32_t>(fault_.error);
  }
  return Extraction::Default().RemoveFolder(path, hold);
}
void FakePlatform::RemoveStaleFolders(const char* parent, const char* prefix) {
  const SystemWork work(systemWork);
  // The call returns nothing, so a fault shows only in the folders that stay.
  if (!Fails(SeamCall::kRemoveStaleFolders)) Extraction::Default().RemoveStaleFolders(parent, prefix);
}
uint32_t FakePlatform::RunProgram(FolderHold, const char* path, const char* name,
                                  const std::vector<std::string>& arguments, uint32_t* exitCode) {
  if (Fails(SeamCall::kRunProgram)) return static_cast<uint32_t>(fault_.error);
  // An empty std::function means that no program is set. `*exitCode` is written only when the
  // program has been called, so it keeps its value on both failures.
  if (!program) return kStatusFileNotFound;
  *exitCode = program(std::string(path) + '\\' + name, arguments);
  return 0;
}

}  // namespace qdb
