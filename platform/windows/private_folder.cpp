#include "platform/windows/private_folder.h"

#include <cstring>

#include "platform/windows/win32_api.h"

namespace qdb::windows {
namespace {

constexpr uint32_t kMaxPath = 32768;
constexpr uint32_t kNoBestFitChars = 0x400;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;
constexpr uint32_t kStatusNotEnoughMemory = 8;

// WIN32_FIND_DATAA.
struct FindData {
  uint32_t attributes;
  uint32_t times[6];
  uint32_t sizeHigh, sizeLow, reserved[2];
  char name[260];
  char shortName[14];
};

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

// `wide` in the ANSI code page, when every character has its own code there
// (no best-fit stand-in, no default character).
bool ToAnsiExactly(const char16_t* wide, std::string& ansi) {
  const uint32_t codePage = win32::GetACP();
  const bool strict = !win32::RefusesFlags(codePage);  // those two hold every character
  int usedDefault = 0;
  const int size = win32::WideCharToMultiByte(codePage, strict ? kNoBestFitChars : 0, wide, -1,
                                              nullptr, 0, nullptr, strict ? &usedDefault : nullptr);
  if (size <= 0 || usedDefault) return false;
  ansi.assign(static_cast<size_t>(size), '\0');
  win32::WideCharToMultiByte(codePage, strict ? kNoBestFitChars : 0, wide, -1, ansi.data(), size,
                             nullptr, strict ? &usedDefault : nullptr);
  ansi.pop_back();  // the terminator
  return !usedDefault;
}

void DropTrailingSeparator(std::string& path) {
  if (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
}

// `wide` as an ANSI path of at most `longest` bytes, without a trailing
// separator.
bool AnsiPathWithin(const char16_t* wide, size_t longest, std::string& ansi) {
  if (!ToAnsiExactly(wide, ansi)) return false;
  DropTrailingSeparator(ansi);
  return ansi.size() <= longest;
}

// The path as an ANSI path of at most `longest` bytes: as it is, else its
// short (8.3) form, which NTFS makes of ASCII characters where it keeps
// short names at all.
bool AnsiFolder(const char16_t* wide, size_t longest, std::string& ansi) {
  if (AnsiPathWithin(wide, longest, ansi)) return true;
  std::u16string shortPath(kMaxPath, u'\0');
  const uint32_t length = win32::GetShortPathNameW(wide, shortPath.data(), kMaxPath);
  return length > 0 && length < kMaxPath && AnsiPathWithin(shortPath.c_str(), longest, ansi);
}

// Deletes the files in `folder`; subfolders and links to them stay.
void DeleteFiles(const std::string& folder) {
  FindData found;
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

}  // namespace

bool ShortOwnPath(std::string& path) {
  std::u16string wide(kMaxPath, u'\0');
  const uint32_t length = win32::GetModuleFileNameW(nullptr, wide.data(), kMaxPath);
  return length > 0 && length < kMaxPath && !ToAnsiExactly(wide.c_str(), path) &&
         AnsiFolder(wide.c_str(), std::string::npos, path);
}

// GetTempPathW's folder where its ANSI form, or its short one, can name it
// within `longest` bytes, else ProgramData's (where users may make folders;
// ours are private all the same); when neither can there is no temporary
// folder.
uint32_t TemporaryFolder(std::string& path, size_t longest) {
  std::u16string wide(kMaxPath, u'\0');
  const uint32_t length = win32::GetTempPathW(kMaxPath, wide.data());
  if (length == 0 || length >= kMaxPath) return win32::GetLastError();
  if (!AnsiFolder(wide.c_str(), longest, path)) {
    const uint32_t shared = win32::GetEnvironmentVariableW(u"ProgramData", wide.data(), kMaxPath);
    if (shared == 0 || shared >= kMaxPath || !AnsiFolder(wide.c_str(), longest, path)) {
      return kStatusFileNotFound;
    }
  }
  return 0;
}

uint32_t RandomBytes(uint8_t* buffer, uint32_t count) {
  return win32::SystemFunction036(buffer, count) ? 0 : kStatusNotEnoughMemory;
}

// The access list goes to the creating call itself, and the folder is held
// open without FILE_SHARE_DELETE, so nobody can remove it meanwhile.
uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) {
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

uint32_t RemoveFolder(const char* path, FolderHold hold) {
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
void RemoveStaleFolders(const char* parent, const char* prefix) {
  FindData found;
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

uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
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

}  // namespace qdb::windows
