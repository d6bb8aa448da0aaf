/*
 * Answers questions about paths through stat, lstat and readlink: whether two paths reach the same
 * file, where a chain of links ends, and what kind of thing a path names, with its identity, size
 * and times.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qdb {

bool SameFile(const char* a, const char* b) {
  struct stat first, second;
  // An inode number is unique only within its device, so both must match. A path that cannot be
  // read equals nothing, not even itself.
  return ::stat(a, &first) == 0 && ::stat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string LinkTarget(const char* path) {
  std::string target = path;
  // As many links as the kernel follows in one path before it gives up.
  for (int hop = 0; hop < 40; ++hop) {
    char link[4096];
    const ssize_t length = ::readlink(target.c_str(), link, sizeof link);
    // A failed read means the end of the chain, or a path that is missing. A full buffer may hold
    // a cut name, so it is not followed.
    if (length < 0 || static_cast<size_t>(length) == sizeof link) break;
    const std::string next(link, static_cast<size_t>(length));
    const size_t slash = target.rfind('/');
    // A relative link counts from its own folder: /a/b holding "c" leads to /a/c.
    target = next[0] == '/' || slash == std::string::npos ? next
                                                         : target.substr(0, slash + 1) + next;
  }
  return target;
}

bool IsFolder(const char* path) {
  struct stat status;
  return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISLNK(mode)) return FileKind::Link;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileStatus StatusOf(const char* path, bool followLinks) {
  struct stat info;
  if ((followLinks ? ::stat(path, &info) : ::lstat(path, &info)) != 0) return {};
  return {KindOf(info.st_mode),
          static_cast<uint64_t>(info.st_dev),
          static_cast<uint64_t>(info.st_ino),
          static_cast<uint64_t>(info.st_size),
          Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

}  // namespace qdb
