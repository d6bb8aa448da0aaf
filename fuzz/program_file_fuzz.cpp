// A program's format, its PE version resource, and whether it is a setup
// library an updater could load and what it exports, over arbitrary bytes:
// every header, resource, export and symbol offset is followed only inside
// the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "signature/program_file.h"

using namespace qdb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string format = ProgramFormat(file);
  VersionResource version;
  std::string error;
  const bool read = ReadVersionResource(file, version, error);
  // Only a PE file has a version resource, and a refusal says why.
  if (read && format.rfind("PE32", 0) != 0) std::abort();
  if (!read && error.empty()) std::abort();
  for (const UpdaterBuild build : {UpdaterBuild::X86, UpdaterBuild::X64, UpdaterBuild::Linux}) {
    std::string problem;
    if (!IsLoadableLibrary(file, build, problem) && problem.empty()) std::abort();
  }
  ExportsName(file, "pkgrelayUpdatePackages");
  return 0;
}
