// A storage folder as qdbtool bundle takes it in: the package description
// and every part file it names, checked as `pack --strict` checks a package
// and as the updater reads it.
#pragma once

#include <string>
#include <vector>

#include "package/part_records.h"

namespace qdb::tool {

struct StorageFile {
  std::string name;  // the file's name in the folder
  std::string path;
};

struct StorageFolder {
  std::vector<StorageFile> files;  // the description first, then each part file once
  PackageVersion qdbVersion = -1;  // the packaged database version; -1 for none
};

// Reads `folder`'s description and checks that every part file is there.
// On failure prints what is wrong on stderr and returns the exit code (65
// for a description the updater refuses, a lint finding or a part file
// that is missing; 74 for a description that cannot be read); 0 when
// `storage` is filled.
int ReadStorageFolder(const std::string& folder, StorageFolder& storage);

}  // namespace qdb::tool
