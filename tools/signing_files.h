// File helpers shared by qdbtool's key, sign and verify commands.
#pragma once

#include <string>

namespace qdb::tool {

// The whole file, or false when it cannot be read.
bool ReadFileBytes(const char* path, std::string& contents);

}  // namespace qdb::tool
