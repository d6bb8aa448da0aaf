// The self-extractor's calls on Windows: a temporary folder the ANSI calls
// can name, a private folder held open without FILE_SHARE_DELETE while in
// use, its removal, and running a program to its end.
#include <cerrno>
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

// Deletes the files in `folder`; subfolders and links to them stay.
void DeleteFiles(const std::string& folder) {
  win32::FindData found;
  const win32::Handle search = win32::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == win32::InvalidHandle()) return;
  do {
    if ((found.attributes & kAttributeDirectory) == 0) {
      win32::DeleteFileA((folder + "\\" + found.name).c_str());
    }
  } while (win32::FindNextFileA(search, &found));
  win32::FindClose(search);
}

// The folder itself, opened without following a link in its place.
win32::Handle OpenFolder(const char* path, uint32_t access, uint32_t share) {
  constexpr uint32_t kOpenExisting = 3;
  constexpr uint32_t kBackupSemanticsOpenReparsePoint = 0x02000000 | 0x00200000;
  return win32::CreateFileA(path, access, share, nullptr, kOpenExisting,
                            kBackupSemanticsOpenReparsePoint, nullptr);
}

constexpr uint32_t kListFolder = 0x1;
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kShareReadWrite = 0x1 | 0x2;
constexpr uint32_t kShareAll = kShareReadWrite | 0x4;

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
  int CreatePrivateFile(const char* path) override { return CreateNewFile(path, true); }
  uint32_t RemoveFolder(const char* path, FolderHold hold) override;
  void RemoveStaleFolders(const char* parent, const char* prefix) override;
  uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                      uint32_t* exitCode) override;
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
// open without FILE_SHARE_DELETE, so nobody can remove it meanwhile.
uint32_t WindowsExtraction::CreatePrivateFolder(const char* path, FolderHold* hold) {
  win32::SecurityAttributes security;
  security.descriptor = win32::OwnerOnlyDescriptor(true);
  if (security.descriptor == nullptr) return 5;
  const bool created = win32::CreateDirectoryA(path, &security);
  const uint32_t error = win32::GetLastError();
  win32::LocalFree(security.descriptor);
  if (!created) return error;
  const win32::Handle folder = OpenFolder(path, kListFolder, kShareReadWrite);
  if (folder == win32::InvalidHandle()) return win32::GetLastError();
  *hold = reinterpret_cast<FolderHold>(folder);
  return 0;
}

uint32_t WindowsExtraction::RemoveFolder(const char* path, FolderHold hold) {
  DeleteFiles(path);
  if (hold != 0) win32::CloseHandle(reinterpret_cast<win32::Handle>(hold));
  return win32::RemoveDirectoryA(path) ? 0 : win32::GetLastError();
}

// A folder some stub holds cannot be opened for deletion; one of another
// user's cannot be opened at all, its access list naming that user alone.
// The probe is closed before the folder is listed (listing does not share
// deletion). A stub that takes its folder between the two has made it a
// moment before and written nothing yet: its hold keeps the folder, or the
// folder is gone before its hold and that stub fails rather than share.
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
    const std::string path = folder + "\\" + found.name;
    const win32::Handle probe = OpenFolder(path.c_str(), kDelete, kShareAll);
    if (probe == win32::InvalidHandle()) continue;
    win32::CloseHandle(probe);
    DeleteFiles(path);
    win32::RemoveDirectoryA(path.c_str());
  } while (win32::FindNextFileA(search, &found));
  win32::FindClose(search);
}

uint32_t WindowsExtraction::RunProgram(const char* program,
                                       const std::vector<std::string>& arguments,
                                       uint32_t* exitCode) {
  std::string commandLine = '"' + std::string(program) + '"';
  for (const std::string& argument : arguments) commandLine += ' ' + CommandLineArgument(argument);
  StartupInfo startup;
  ProcessInformation started{};
  if (!win32::CreateProcessA(program, commandLine.data(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                             &startup, &started)) {
    return win32::GetLastError();
  }
  constexpr uint32_t kInfinite = 0xFFFFFFFF;
  win32::WaitForSingleObject(started.process, kInfinite);
  const bool known = win32::GetExitCodeProcess(started.process, exitCode);
  const uint32_t error = known ? 0 : win32::GetLastError();
  win32::CloseHandle(started.thread);
  win32::CloseHandle(started.process);
  return error;
}

}  // namespace
}  // namespace windows

Extraction& Extraction::Default() {
  static windows::WindowsExtraction extraction;
  return extraction;
}

}  // namespace qdb
