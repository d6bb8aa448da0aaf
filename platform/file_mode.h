// A written file made a program its readers may run, for qdbtool's bundle.
// One implementation per system (posix/, windows/).
#pragma once

namespace qdb {

// On Linux, the execute permission wherever the file has read permission
// (0644 becomes 0755); on Windows, where a program's name decides, nothing.
// False with errno set.
bool MarkExecutable(const char* path);

}  // namespace qdb
