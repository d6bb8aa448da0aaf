// Files as qdbtool meets them: read through the stream layer, the way the
// updater reads them, and written under a temporary name then renamed into
// place, so an output is whole or absent.
#pragma once

#include <string>
#include <string_view>

namespace qdb::tool {

// The whole file. On failure `error` says "cannot read PATH: REASON" with the
// system's reason ("Is a directory", "No such file or directory", ...).
bool ReadFileBytes(const char* path, std::string& contents, std::string& error);

// Writes `bytes` to a new file beside `path`, then puts it in place of
// `path`. On failure nothing is left behind and `error` says
// "cannot write PATH: REASON".
bool WriteFileAtomically(const char* path, std::string_view bytes, std::string& error);

}  // namespace qdb::tool
