// A storage folder as qdbtool bundle takes it in: the package description
// and every part file it names, checked as `pack --strict` checks a package
// and as the updater reads it, each a regular file; what else the folder
// holds is named as left out.
#pragma once

#include <string>
#include <vector>

#include "package/part_records.h"
#include "platform/file_identity.h"

namespace qdb::tool {

struct StorageFile {
  std::string name;  // the file's name in the folder
  std::string path;
  FileStatus status;  // when it was checked: another one later means it changed
};

struct StorageFolder {
  std::vector<StorageFile> files;  // the description first, then each part file once
  PackageVersion qdbVersion = -1;  // the packaged database version; -1 for none
};

// Reads `folder`'s description and checks that every part file is there,
// a regular file; a symbolic link is refused unless `dereference`, which
// takes the file it points to. Warns on stderr of each other name in the
// folder, which the bundle leaves out. On failure prints what is wrong on
// stderr and returns the exit code (65 for a description the updater
// refuses, a lint finding, a part file that is missing or no file, or a
// link; 74 for a description that cannot be read, a FIFO or a device
// among them); 0 when `storage` is filled.
int ReadStorageFolder(const std::string& folder, bool dereference, StorageFolder& storage);

// The first of `files` whose status is not the one it had when checked:
// written to, replaced or removed since. Null when none.
const StorageFile* ChangedFile(const std::vector<StorageFile>& files);

}  // namespace qdb::tool
