// setup.ini values through ParseInstalledPart, and part type names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "updater/installed_versions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a zero byte
  qdb::PartRecord record(qdb::PartType::Qdb);
  // A name set beforehand shows whether text without a dash leaves it alone.
  record.installedName = "before";
  qdb::ParseInstalledPart(record, text.c_str());
  // Finds the split independently of the parser; "-10" must give an empty name.
  const char* dash = std::strchr(text.c_str(), '-');
  if (dash == nullptr) {
    if (record.installedVersion != qdb::kNoVersion || record.installedName != "before") std::abort();
  } else if (record.installedName != std::string(text.c_str(), dash)) {
    std::abort();
  }
  // The two name functions must agree: a type found by name has a name of its own.
  const qdb::PartType type = qdb::PartTypeFromName(text.c_str());
  if (type != qdb::PartType::Unknown && qdb::PartTypeName(static_cast<int32_t>(type)) == nullptr) std::abort();
  return 0;
}
