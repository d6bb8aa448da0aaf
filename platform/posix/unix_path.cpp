/*
 * Rewrites separators in a copy of `path`, which must not be null.
 */
#include "platform/posix/unix_path.h"

#include <algorithm>

namespace qdb {

std::string UnixPath(const char* path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

}  // namespace qdb
