#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qdb {

bool SameFile(const char* a, const char* b) {
  struct stat first, second;
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string LinkTarget(const char* path) {
  std::string target = path;
  // As many links as the kernel follows in one path before it gives up.
  for (int hop = 0; hop < 40; ++hop) {
    char link[4096];
    const ssize_t length = ::readlink(target.c_str(), link, sizeof link);
    if (length < 0 || static_cast<size_t>(length) == sizeof link) break;
    const std::string next(link, static_cast<size_t>(length));
    const size_t slash = target.rfind('/');
    target = next[0] == '/' || slash == std::string::npos ? next
                                                         : target.substr(0, slash + 1) + next;
  }
  return target;
}

bool IsFolder(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace qdb
