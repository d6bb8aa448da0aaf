// Paths above the seam are written the Windows way; Linux wants slashes.
#pragma once

#include <string>

namespace qdb {

// `path` with every backslash turned into a slash.
std::string UnixPath(const char* path);

}  // namespace qdb
