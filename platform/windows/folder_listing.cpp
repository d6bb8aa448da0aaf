/*
 * Lists the names in a folder, without their path, by a wildcard search.
 */
#include "platform/folder_listing.h"

#include <cstring>

#include "platform/windows/win32_api.h"

namespace qdb {

bool ListFolder(const char* folder, std::vector<std::string>& names) {
  win32::FindData found;
  const win32::Handle search = win32::FindFirstFileA((std::string(folder) + "\\*").c_str(), &found);
  if (search == win32::InvalidHandle()) return false;
  // Cleared only once the search has opened, so a failure leaves the caller's list untouched.
  names.clear();
  // FindFirstFileA has already filled in the first entry, so it is handled before asking for the
  // next.
  do {
    if (std::strcmp(found.name, ".") && std::strcmp(found.name, "..")) names.push_back(found.name);
  } while (win32::FindNextFileA(search, &found));
  win32::FindClose(search);
  return true;
}

}  // namespace qdb
