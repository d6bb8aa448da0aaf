/*
 * Looks up the module that contains OwnFolder's own code and cuts its file name after the last
 * separator; a failed lookup gives an empty string.
 */
#include "tests/relay/own_folder.h"

extern "C" {
__declspec(dllimport) int __stdcall GetModuleHandleExA(unsigned long flags, const char* name,
                                                       void** module);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* name,
                                                                 unsigned long size);
}

namespace qdb::relay {

std::string OwnFolder() {
  // With the second flag the lookup takes no reference on the module, so there is no handle to
  // free.
  constexpr unsigned long kFromAddress = 0x4, kUnchangedRefcount = 0x2;
  void* self = nullptr;
  if (!GetModuleHandleExA(kFromAddress | kUnchangedRefcount,
                          reinterpret_cast<const char*>(&OwnFolder), &self)) {
    return "";
  }
  char path[260] = "";
  GetModuleFileNameA(self, path, sizeof path);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

}  // namespace qdb::relay
