// Files as qdbtool meets them: read through the stream layer, the way the
// updater reads them, and written under a temporary name then renamed into
// place, so an output is whole or absent.
#pragma once

#include <string>
#include <string_view>

namespace qdb::tool {

// The whole file. On failure `error` says "cannot read PATH: REASON" with the
// system's reason ("No such file or directory", ...), or "is a folder".
bool ReadFileBytes(const char* path, std::string& contents, std::string& error);

// "cannot VERB PATH: REASON", the reason being "is a folder" for a folder
// on every system, or the system's text for `error`.
std::string FileFailure(const char* verb, const char* path, int error);

// Writes `bytes` to a new file beside `path`, then puts it in place of
// `path`; where `path` is a symbolic link, in place of the file it points
// to. On failure, or when the program is interrupted meanwhile, nothing is
// left behind; `error` says "cannot write PATH: REASON".
bool WriteFileAtomically(const char* path, std::string_view bytes, std::string& error);

}  // namespace qdb::tool
