// The names a folder holds, for qdbtool to say which files of a storage
// folder a bundle leaves out. One implementation per system (posix/,
// windows/).
#pragma once

#include <string>
#include <vector>

namespace qdb {

// Every name in `folder` but "." and "..", in the system's order. False
// when the folder cannot be listed.
bool ListFolder(const char* folder, std::vector<std::string>& names);

}  // namespace qdb
