// Which file a path names, beyond its spelling: what qdbtool needs so that
// an output never lands on one of the command's own inputs, and so that
// writing through a symbolic link replaces the file it points to rather
// than the link. One implementation per system (posix/, windows/).
#pragma once

#include <string>

namespace qdb {

// True when both paths name one existing file (the same device and file
// number, whatever the links, case or "..", on the way).
bool SameFile(const char* a, const char* b);

// The path of the file that `path` finally points to through symbolic
// links; `path` itself when it is none. A link to a file that does not exist
// yet gives that file's path.
std::string LinkTarget(const char* path);

// True when `path` names a folder.
bool IsFolder(const char* path);

}  // namespace qdb
