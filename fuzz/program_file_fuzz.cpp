// A program's format and its PE version resource over arbitrary bytes: every
// header and resource offset is followed only inside the file.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/program_file.h"

using namespace qdb::tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string format = ProgramFormat(file);
  VersionResource version;
  std::string error;
  const bool read = ReadVersionResource(file, version, error);
  // Only a PE file has a version resource, and a refusal says why.
  if (read && format.rfind("PE32", 0) != 0) std::abort();
  if (!read && error.empty()) std::abort();
  return 0;
}
