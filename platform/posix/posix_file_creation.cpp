// qdbtool's new files and folders on Linux, with Windows paths taken as the
// Platform takes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/file_creation.h"
#include "platform/posix/unix_path.h"

namespace qdb {
namespace {

class PosixFileCreation final : public FileCreation {
 public:
  int CreateNewFile(const char* path, bool ownerOnly) override {
    // O_EXCL turns an existing name, even a dangling link, into an error instead of opening it.
    // The umask may still narrow the mode.
    return ::open(UnixPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  ownerOnly ? 0600 : 0644);
  }

  int ReplaceFile(const char* from, const char* to) override {
    const std::string source = UnixPath(from), target = UnixPath(to);
    struct stat status;
    // The source gets the target's permission bits before the rename, so the new contents take
    // over the name with the mode already right. Without a target the source keeps its own mode.
    if (::stat(target.c_str(), &status) == 0 &&
        ::chmod(source.c_str(), status.st_mode & 07777) != 0) {
      return -1;
    }
    return ::rename(source.c_str(), target.c_str());
  }

  int CreateFolder(const char* path) override { return ::mkdir(UnixPath(path).c_str(), 0777); }
};

}  // namespace

FileCreation& FileCreation::Default() {
  static PosixFileCreation creation;
  return creation;
}

}  // namespace qdb
