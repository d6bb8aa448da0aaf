// The self-extractor's calls on Linux: its own file, the temporary folder,
// random names, a private folder held with flock(2) while in use, files
// made, the program run and the folder removed through its descriptor, and
// the program killed with this process. Paths come the Windows way, as the
// Platform takes them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extraction.h"
#include "platform/posix/unix_path.h"

extern char** environ;

namespace qdb {
namespace {

// The Windows system error code for the errno values these calls give.
uint32_t StatusFromErrno(int error) {
  switch (error) {
    case ENOENT: case ENOTDIR: return 3;  // path not found
    case EACCES: case EPERM: case EROFS: return 5;
    case EEXIST: return kStatusAlreadyExists;
    case ENOSPC: case EDQUOT: return 112;  // disk full
    case ENAMETOOLONG: return kStatusFilenameTooLong;
    case ENOEXEC: return 193;  // not a valid program
    case ENOMEM: return 8;
    case EWOULDBLOCK: return 33;  // lock violation
    default: return 31;  // a device attached to the system is not functioning
  }
}

// The hold is the folder's descriptor with an exclusive flock on it; a
// cleaner that cannot take the lock leaves the folder alone.
constexpr int kFolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Owner only, the updater runnable; set explicitly after creation, since
// the umask may take the owner's own bits (a folder its owner cannot open is
// one no later run can remove).
constexpr mode_t kPrivateMode = 0700;

FolderHold AsHold(int fd) { return static_cast<FolderHold>(fd) + 1; }
int FolderDescriptor(FolderHold hold) { return static_cast<int>(hold) - 1; }

// Unlinks every entry of the open folder but "." and ".."; a subfolder
// (which no stub makes) stays and so keeps the folder.
bool EmptyFolder(int folder) {
  const int listing = ::dup(folder);
  if (listing == -1) return false;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return false;
  }
  bool emptied = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (::unlinkat(folder, entry->d_name, 0) != 0) emptied = false;
  }
  ::closedir(dir);
  return emptied;
}

// The same folder as the open one: not replaced under its name meanwhile.
// `name` is looked up in `parent` (AT_FDCWD: a path), never through a link.
bool SameFolder(int folder, int parent, const char* name) {
  struct stat open, named;
  return ::fstat(folder, &open) == 0 && ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Empties the open folder through its descriptor, then removes its name
// from `parent` if that still names it.
uint32_t RemoveHeldFolder(int folder, int parent, const char* name) {
  uint32_t status = EmptyFolder(folder) ? 0 : StatusFromErrno(errno);
  if (SameFolder(folder, parent, name) && ::unlinkat(parent, name, AT_REMOVEDIR) != 0 &&
      status == 0) {
    status = StatusFromErrno(errno);
  }
  return status;
}

// Runs `argv` from the file `name` of the open folder and waits for it.
// The program lives no longer than this process: it is killed when this
// process ends, however it ends (checked again once asked, as this process
// may have ended in between).
uint32_t RunFromFolder(int folder, const char* name, char* const* argv, uint32_t* exitCode) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return StatusFromErrno(errno);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
    // The program keeps the folder's descriptor, and with it the lock: a
    // cleaner leaves the folder alone while the program lives.
    ::fcntl(folder, F_SETFD, 0);
    ::execveat(folder, name, argv, environ, 0);
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  const int forkError = errno;
  ::close(report[1]);
  int error = child == -1 ? forkError : 0;
  if (child != -1 && ::read(report[0], &error, sizeof error) != sizeof error) error = 0;
  ::close(report[0]);
  int status = 0;
  while (child != -1 && ::waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return StatusFromErrno(errno);
  }
  if (error != 0) return StatusFromErrno(error);
  // A program ended by a signal reports it as a shell does.
  *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return 0;
}

class PosixExtraction final : public Extraction {
 public:
  uint32_t TemporaryFolder(std::string& path, size_t longest) override {
    const char* folder = std::getenv("TMPDIR");
    path = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.size() <= longest ? kStatusSuccess : kStatusFilenameTooLong;
  }

  int OpenOwnFile() override { return ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC); }

  uint32_t RandomBytes(uint8_t* buffer, uint32_t count) override {
    while (count > 0) {
      const ssize_t got = ::getrandom(buffer, count, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        return StatusFromErrno(errno);
      }
      buffer += got;
      count -= static_cast<uint32_t>(got);
    }
    return 0;
  }

  uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) override {
    const std::string name = UnixPath(path);
    if (::mkdir(name.c_str(), kPrivateMode) != 0) return StatusFromErrno(errno);
    if (::fchmodat(AT_FDCWD, name.c_str(), kPrivateMode, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      ::rmdir(name.c_str());
      return StatusFromErrno(error);
    }
    const int folder = ::open(name.c_str(), kFolderOpen);
    if (folder == -1) return StatusFromErrno(errno);
    // Locked, and still the folder made here: a cleaner may have taken it
    // between the two calls.
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0 || !SameFolder(folder, AT_FDCWD, name.c_str())) {
      ::close(folder);
      return StatusFromErrno(EWOULDBLOCK);
    }
    *hold = AsHold(folder);
    return 0;
  }

  int CreatePrivateFile(FolderHold folder, const char*, const char* name) override {
    const int fd = ::openat(FolderDescriptor(folder), name,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
    if (fd != -1 && ::fchmod(fd, kPrivateMode) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    return fd;
  }

  uint32_t RemoveFolder(const char* path, FolderHold hold) override {
    const int folder = FolderDescriptor(hold);
    const uint32_t status = RemoveHeldFolder(folder, AT_FDCWD, UnixPath(path).c_str());
    ::close(folder);
    return status;
  }

  // Each candidate is opened relative to the listed folder without
  // following a link; its owner, its lock and its files are taken through
  // that descriptor, and its name goes only while it still names it.
  void RemoveStaleFolders(const char* parent, const char* prefix) override {
    DIR* dir = ::opendir(UnixPath(parent).c_str());
    if (dir == nullptr) return;
    const int listed = ::dirfd(dir);
    const size_t prefixLength = std::strlen(prefix);
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strncmp(entry->d_name, prefix, prefixLength) != 0) continue;
      const int folder = ::openat(listed, entry->d_name, kFolderOpen);
      if (folder == -1) continue;
      struct stat info;
      if (::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() &&
          ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
        RemoveHeldFolder(folder, listed, entry->d_name);
      }
      ::close(folder);
    }
    ::closedir(dir);
  }

  // The updater reads its storage folder by its path: a folder renamed and
  // replaced under that path (a shared TMPDIR without the sticky bit) runs
  // nothing.
  uint32_t RunProgram(FolderHold hold, const char* path, const char* name,
                      const std::vector<std::string>& arguments, uint32_t* exitCode) override {
    const int folder = FolderDescriptor(hold);
    const std::string folderPath = UnixPath(path);
    if (!SameFolder(folder, AT_FDCWD, folderPath.c_str())) return StatusFromErrno(ENOENT);
    std::string program = folderPath + "/" + name;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return RunFromFolder(folder, name, argv.data(), exitCode);
  }
};

}  // namespace

Extraction& Extraction::Default() {
  static PosixExtraction extraction;
  return extraction;
}

}  // namespace qdb
