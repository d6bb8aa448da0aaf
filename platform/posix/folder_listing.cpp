/*
 * Collects the names in a folder, in the order readdir gives them; when the folder cannot be
 * opened, the caller's list keeps its old contents.
 */
#include "platform/folder_listing.h"

#include <dirent.h>

#include <cstring>

namespace qdb {

bool ListFolder(const char* folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr) return false;
  names.clear();
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) {
      names.push_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return true;
}

}  // namespace qdb
