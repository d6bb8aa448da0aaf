/*
 * Asks the dynamic loader which file holds OwnFolder itself and cuts that path after its last
 * slash.
 */
#include <dlfcn.h>

#include "tests/relay/own_folder.h"

namespace qdb::relay {

std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace qdb::relay
