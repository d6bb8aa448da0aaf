// The self-extractor's calls on Windows: its own file opened once, a
// temporary folder the ANSI calls can name, a private folder held open
// without FILE_SHARE_DELETE while in use and removed through that handle,
// stale folders removed only through a handle checked for its owner, and
// running a program to its end.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extraction.h"
#include "platform/windows/ansi_path.h"
#include "platform/windows/new_file.h"
#include "platform/windows/win32_api.h"

namespace qdb {
namespace windows {
namespace {

constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;
constexpr uint32_t kStatusNotEnoughMemory = 8;

// STARTUPINFOA and PROCESS_INFORMATION.
struct StartupInfo {
  uint32_t size = sizeof(StartupInfo);
  char* reserved = nullptr;
  char* desktop = nullptr;
  char* title = nullptr;
  uint32_t placement[8] = {};
  uint16_t showWindow = 0, reserved2Size = 0;
  uint8_t* reserved2 = nullptr;
  win32::Handle standard[3] = {};
};
struct ProcessInformation {
  win32::Handle process, thread;
  uint32_t processId, threadId;
};

constexpr uint32_t kListFolder = 0x1;
constexpr uint32_t kReadAttributes = 0x80;
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kReadControl = 0x20000;
constexpr uint32_t kSynchronize = 0x100000;
constexpr uint32_t kShareReadWrite = 0x1 | 0x2;
constexpr uint32_t kShareAll = kShareReadWrite | 0x4;

// The folder itself, opened without following a link in its place, and
// shared with nobody who would rename or remove it while it is open; a
// program started from it may inherit the handle.
win32::Handle OpenFolder(const char* path, uint32_t access, bool inheritable) {
  constexpr uint32_t kOpenExisting = 3;
  constexpr uint32_t kBackupSemanticsOpenReparsePoint = 0x02000000 | 0x00200000;
  win32::SecurityAttributes security;
  security.inheritHandle = inheritable;
  return win32::CreateFileA(path, access, kShareReadWrite, &security, kOpenExisting,
                            kBackupSemanticsOpenReparsePoint, nullptr);
}

// A folder, not a junction or a symbolic link opened as itself.
bool IsPlainFolder(win32::Handle folder) {
  uint32_t information[13] = {};  // BY_HANDLE_FILE_INFORMATION, the attributes first
  return win32::GetFileInformationByHandle(folder, information) &&
         (information[0] & (kAttributeDirectory | kAttributeReparsePoint)) == kAttributeDirectory;
}

// The open folder's owner is the current user, or the owner the user's
// token gives what it makes (the Administrators group when elevated), which
// no one else can set.
bool OwnedByCurrentUser(win32::Handle folder) {
  constexpr int kFileObject = 1;
  constexpr uint32_t kOwnerPart = 1, kTokenQuery = 0x8;
  constexpr int kTokenUser = 1, kTokenOwner = 4;
  void* owner = nullptr;
  void* descriptor = nullptr;
  if (win32::GetSecurityInfo(folder, kFileObject, kOwnerPart, &owner, nullptr, nullptr, nullptr,
                             &descriptor) != 0) {
    return false;
  }
  bool ours = false;
  win32::Handle token = nullptr;
  if (win32::OpenProcessToken(win32::GetCurrentProcess(), kTokenQuery, &token)) {
    for (int kind : {kTokenUser, kTokenOwner}) {
      // TOKEN_USER and TOKEN_OWNER: the SID pointer comes first.
      alignas(void*) uint8_t sid[256];
      uint32_t size = 0;
      ours = ours || (win32::GetTokenInformation(token, kind, sid, sizeof sid, &size) &&
                      win32::EqualSid(owner, *reinterpret_cast<void**>(sid)));
    }
    win32::CloseHandle(token);
  }
  win32::LocalFree(descriptor);
  return ours;
}

// Deletes the file `name` of the open folder, opened by that name relative
// to the folder and as itself: a link goes, what it points to stays.
bool DeleteInFolder(win32::Handle folder, const char16_t* name, uint32_t nameBytes) {
  constexpr uint32_t kSynchronousIo = 0x20, kNonDirectory = 0x40, kDeleteOnClose = 0x1000;
  constexpr uint32_t kOpenReparsePoint = 0x00200000;
  const win32::CountedString counted{static_cast<uint16_t>(nameBytes),
                                     static_cast<uint16_t>(nameBytes), name};
  win32::ObjectAttributes attributes;
  attributes.rootDirectory = folder;
  attributes.name = &counted;
  win32::IoStatus io{};
  win32::Handle file = nullptr;
  if (win32::NtOpenFile(&file, kDelete | kSynchronize, &attributes, &io, kShareAll,
                        kSynchronousIo | kNonDirectory | kDeleteOnClose | kOpenReparsePoint) != 0) {
    return false;
  }
  return win32::CloseHandle(file) != 0;
}

// Deletes the files of the open folder, listed through it; subfolders (and
// links to folders) stay. False when something stays.
bool DeleteFilesOf(win32::Handle folder) {
  constexpr int kIdBothDirectoryInfo = 10, kIdBothDirectoryRestartInfo = 11;
  // FILE_ID_BOTH_DIR_INFO: where its fields lie.
  constexpr size_t kAttributesAt = 56, kNameBytesAt = 60, kNameAt = 104;
  alignas(8) uint8_t listing[8192];
  bool emptied = true;
  for (int kind = kIdBothDirectoryRestartInfo;
       win32::GetFileInformationByHandleEx(folder, kind, listing, sizeof listing);
       kind = kIdBothDirectoryInfo) {
    for (size_t at = 0;;) {
      uint32_t next = 0, attributes = 0, nameBytes = 0;
      std::memcpy(&next, listing + at, sizeof next);
      std::memcpy(&attributes, listing + at + kAttributesAt, sizeof attributes);
      std::memcpy(&nameBytes, listing + at + kNameBytesAt, sizeof nameBytes);
      const auto* name = reinterpret_cast<const char16_t*>(listing + at + kNameAt);
      if ((attributes & kAttributeDirectory) == 0 && !DeleteInFolder(folder, name, nameBytes)) {
        emptied = false;
      }
      if (next == 0) break;
      at += next;
    }
  }
  return emptied;
}

// Empties the open folder and removes it through the same handle, which it
// closes: nothing is looked up by its path again.
uint32_t RemoveOpenFolder(win32::Handle folder) {
  constexpr int kDispositionInfo = 4;
  constexpr uint32_t kStatusDirectoryNotEmpty = 145;
  uint32_t status = kStatusDirectoryNotEmpty;
  uint8_t remove = 1;  // FILE_DISPOSITION_INFO
  if (DeleteFilesOf(folder)) {
    status = win32::SetFileInformationByHandle(folder, kDispositionInfo, &remove, sizeof remove)
                 ? 0
                 : win32::GetLastError();
  }
  win32::CloseHandle(folder);
  return status;
}

// JOBOBJECT_EXTENDED_LIMIT_INFORMATION.
struct JobLimits {
  int64_t perProcessUserTime = 0, perJobUserTime = 0;
  uint32_t flags = 0;
  uintptr_t minimumWorkingSet = 0, maximumWorkingSet = 0;
  uint32_t activeProcesses = 0;
  uintptr_t affinity = 0;
  uint32_t priorityClass = 0, schedulingClass = 0;
  uint64_t ioCounters[6] = {};
  uintptr_t processMemory = 0, jobMemory = 0, peakProcessMemory = 0, peakJobMemory = 0;
};
static_assert(sizeof(JobLimits) == (sizeof(void*) == 8 ? 144 : 112));

// A job that kills what it holds when its last handle closes: when the stub
// ends, however it ends (killed, logged off), so does its updater. What the
// updater starts breaks away from it and lives its own life, as it did
// before. Null when the system makes none.
win32::Handle KillOnCloseJob() {
  constexpr int kExtendedLimits = 9;
  constexpr uint32_t kSilentBreakawayOk = 0x1000, kKillOnJobClose = 0x2000;
  const win32::Handle job = win32::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JobLimits limits;
  limits.flags = kKillOnJobClose | kSilentBreakawayOk;
  if (!win32::SetInformationJobObject(job, kExtendedLimits, &limits, sizeof limits)) {
    win32::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// An argument as the updater's command line reads it back: quoted when it
// is empty or holds anything but printable ASCII other than a space.
std::string CommandLineArgument(const std::string& argument) {
  bool plain = !argument.empty();
  for (unsigned char byte : argument) plain = plain && byte > 0x20 && byte < 0x7F;
  return plain ? argument : '"' + argument + '"';
}

class WindowsExtraction final : public Extraction {
 public:
  uint32_t TemporaryFolder(std::string& path, size_t longest) override;
  int OpenOwnFile() override;
  uint32_t RandomBytes(uint8_t* buffer, uint32_t count) override;
  uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) override;
  int CreatePrivateFile(FolderHold, const char* path, const char* name) override {
    return CreateNewFile((std::string(path) + '\\' + name).c_str(), true);
  }
  uint32_t RemoveFolder(const char* path, FolderHold hold) override;
  void RemoveStaleFolders(const char* parent, const char* prefix) override;
  uint32_t RunProgram(FolderHold folder, const char* path, const char* name,
                      const std::vector<std::string>& arguments, uint32_t* exitCode) override;
};

// GetTempPathW's folder where its ANSI form, or its short one, can name it
// within `longest` bytes, else ProgramData's (where users may make folders;
// ours are private all the same); when neither can there is no temporary
// folder.
uint32_t WindowsExtraction::TemporaryFolder(std::string& path, size_t longest) {
  std::u16string wide(kMaxPath, u'\0');
  const uint32_t length = win32::GetTempPathW(kMaxPath, wide.data());
  if (length == 0 || length >= kMaxPath) return win32::GetLastError();
  if (!AnsiPath(wide.c_str(), path, longest)) {
    const uint32_t shared = win32::GetEnvironmentVariableW(u"ProgramData", wide.data(), kMaxPath);
    if (shared == 0 || shared >= kMaxPath || !AnsiPath(wide.c_str(), path, longest)) {
      return kStatusFileNotFound;
    }
  }
  return 0;
}

// By its full UTF-16 path, shared for reading only: while the stub reads
// it nobody writes, renames or deletes it.
int WindowsExtraction::OpenOwnFile() {
  constexpr uint32_t kGenericRead = 0x80000000, kShareRead = 0x1, kOpenExisting = 3;
  constexpr uint32_t kNormal = 0x80;
  constexpr int kReadOnlyBinary = 0x8000;
  std::u16string path(kMaxPath, u'\0');
  const uint32_t length = win32::GetModuleFileNameW(nullptr, path.data(), kMaxPath);
  if (length == 0 || length >= kMaxPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const win32::Handle file = win32::CreateFileW(path.c_str(), kGenericRead, kShareRead, nullptr,
                                                kOpenExisting, kNormal, nullptr);
  if (file == win32::InvalidHandle()) {
    errno = ErrnoFromSystemError(win32::GetLastError());
    return -1;
  }
  const int fd = win32::_open_osfhandle(reinterpret_cast<intptr_t>(file), kReadOnlyBinary);
  if (fd == -1) win32::CloseHandle(file);
  return fd;
}

uint32_t WindowsExtraction::RandomBytes(uint8_t* buffer, uint32_t count) {
  return win32::SystemFunction036(buffer, count) ? 0 : kStatusNotEnoughMemory;
}

// The access list goes to the creating call itself, and the folder is held
// open without FILE_SHARE_DELETE, so nobody can rename or remove it
// meanwhile; the hold lists, empties and removes it in the end.
uint32_t WindowsExtraction::CreatePrivateFolder(const char* path, FolderHold* hold) {
  win32::SecurityAttributes security;
  security.descriptor = win32::OwnerOnlyDescriptor(true);
  if (security.descriptor == nullptr) return 5;
  const bool created = win32::CreateDirectoryA(path, &security);
  const uint32_t error = win32::GetLastError();
  win32::LocalFree(security.descriptor);
  if (!created) return error;
  const win32::Handle folder = OpenFolder(path, kListFolder | kDelete, true);
  if (folder == win32::InvalidHandle()) return win32::GetLastError();
  *hold = reinterpret_cast<FolderHold>(folder);
  return 0;
}

uint32_t WindowsExtraction::RemoveFolder(const char*, FolderHold hold) {
  return RemoveOpenFolder(reinterpret_cast<win32::Handle>(hold));
}

// Each candidate is opened once, as itself and for deletion: one some stub
// holds fails to open (its hold does not share deletion), as does one of
// another user's, its access list naming that user alone. Then, on that
// handle, it must be a plain folder whose owner is the current user (a
// folder swapped for a junction after the listing, or one another user
// made, is left alone), and its files go through it. A stub that takes its
// folder between its creation and its hold while a cleaner has it open
// fails rather than share it.
void WindowsExtraction::RemoveStaleFolders(const char* parent, const char* prefix) {
  win32::FindData found;
  const std::string folder(parent);
  const win32::Handle search =
      win32::FindFirstFileA((folder + "\\" + prefix + "*").c_str(), &found);
  if (search == win32::InvalidHandle()) return;
  do {
    if ((found.attributes & (kAttributeDirectory | kAttributeReparsePoint)) != kAttributeDirectory) {
      continue;
    }
    const win32::Handle candidate = OpenFolder((folder + "\\" + found.name).c_str(),
                                               kListFolder | kDelete | kReadControl | kReadAttributes,
                                               false);
    if (candidate == win32::InvalidHandle()) continue;
    if (IsPlainFolder(candidate) && OwnedByCurrentUser(candidate)) {
      RemoveOpenFolder(candidate);
    } else {
      win32::CloseHandle(candidate);
    }
  } while (win32::FindNextFileA(search, &found));
  win32::FindClose(search);
}

// The updater starts suspended, joins the stub's job, then runs; it
// inherits the folder's hold (the one inheritable handle), so that while it
// lives no cleaner takes its folder. Where it cannot join (before Windows 8
// a process already in a job that forbids breaking away cannot nest one)
// it runs all the same, held to its folder but not to the stub: refusing
// would leave those users no update at all.
uint32_t WindowsExtraction::RunProgram(FolderHold, const char* path, const char* name,
                                       const std::vector<std::string>& arguments,
                                       uint32_t* exitCode) {
  constexpr uint32_t kCreateSuspended = 0x4;
  const std::string program = std::string(path) + '\\' + name;
  std::string commandLine = '"' + program + '"';
  for (const std::string& argument : arguments) commandLine += ' ' + CommandLineArgument(argument);
  StartupInfo startup;
  ProcessInformation started{};
  if (!win32::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, 1,
                             kCreateSuspended, nullptr, nullptr, &startup, &started)) {
    return win32::GetLastError();
  }
  const win32::Handle job = KillOnCloseJob();
  if (job != nullptr) win32::AssignProcessToJobObject(job, started.process);
  uint32_t error = 0;
  if (win32::ResumeThread(started.thread) == 0xFFFFFFFF) {
    error = win32::GetLastError();
    win32::TerminateProcess(started.process, error);
  } else {
    constexpr uint32_t kInfinite = 0xFFFFFFFF;
    win32::WaitForSingleObject(started.process, kInfinite);
    if (!win32::GetExitCodeProcess(started.process, exitCode)) error = win32::GetLastError();
  }
  win32::CloseHandle(started.thread);
  win32::CloseHandle(started.process);
  if (job != nullptr) win32::CloseHandle(job);
  return error;
}

}  // namespace
}  // namespace windows

Extraction& Extraction::Default() {
  static windows::WindowsExtraction extraction;
  return extraction;
}

}  // namespace qdb
