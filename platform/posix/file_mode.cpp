/*
 * Gives execute permission to each class that may already read: 0640 becomes 0750.
 */
#include "platform/file_mode.h"

#include <sys/stat.h>

namespace qdb {

bool MarkExecutable(const char* path) {
  struct stat info;
  if (::stat(path, &info) != 0) return false;
  const mode_t mode = info.st_mode & 07777;
  return ::chmod(path, mode | (mode & 0444) >> 2) == 0;
}

}  // namespace qdb
