// Which file a path names, beyond its spelling, and what it is: what
// qdbtool needs so that an output never lands on one of the command's own
// inputs, so that writing through a symbolic link replaces the file it
// points to rather than the link, and so that a link, a pipe or a device
// where a file is wanted is named instead of followed or read without end.
// One implementation per system (posix/, windows/).
#pragma once

#include <cstdint>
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

enum class FileKind { Missing, Regular, Folder, Link, Pipe, Device, Socket, Other };

// A file's kind, which file it is, and what changes when its content does:
// two statuses of one path compare equal while nothing was written to it.
struct FileStatus {
  FileKind kind = FileKind::Missing;
  uint64_t volume = 0, index = 0;  // the device and file number
  uint64_t size = 0;
  int64_t modified = 0;  // the last write, in the system's finest unit
  int64_t changed = 0;   // the last change of content or attributes; 0 where unknown
  bool operator==(const FileStatus&) const = default;
};

// What `path` names: with `followLinks` the file it finally points to (a
// link to nothing is Missing), else the path itself (a symbolic link, or on
// Windows any reparse point, is Link).
FileStatus StatusOf(const char* path, bool followLinks);

}  // namespace qdb
