// qdbtool's new files and folders: keys, signed files, packages and bundles.
// Neither the updater nor the bundle's stub creates a file this way. What
// CreateNewFile opens is written and closed through the Platform's
// descriptor calls.
#pragma once

namespace qdb {

class FileCreation {
 public:
  virtual ~FileCreation() = default;

  // The real operating system of this build.
  static FileCreation& Default();

  // Creates `path` for writing in binary mode and returns its descriptor, or
  // -1 with errno set (EEXIST when it exists: nothing is ever replaced).
  // With ownerOnly only the current user may open it from the start: mode
  // 0600, or on Windows a protected access list that names the user alone,
  // given to the call that creates the file.
  virtual int CreateNewFile(const char* path, bool ownerOnly) = 0;
  // Puts the file `from` in place of `to` in one step, replacing a file
  // there and keeping its permission bits (rename; MoveFileExA with
  // MOVEFILE_REPLACE_EXISTING). 0, or -1 with errno set.
  virtual int ReplaceFile(const char* from, const char* to) = 0;
  // mkdir; CreateDirectoryA. 0, or -1 with errno set (EEXIST when it exists).
  virtual int CreateFolder(const char* path) = 0;
};

}  // namespace qdb
