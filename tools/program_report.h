// What qdbtool shows of a program's file: an updater of any build, checked
// as it checks itself at start, under the key built into it.
#pragma once

#include <string>

namespace qdb::tool {

// True for an ELF or PE file.
bool IsProgramFile(const std::string& file);

// Prints what the program holds and returns the exit code: 0 when it
// accepts its own file, 1 when it carries no trailer yet, kExitInput when it
// would refuse itself or has no built-in key. With `json` one object.
int ReportProgram(const char* path, const std::string& file, bool json);

}  // namespace qdb::tool
