/*
 * Fills the installed side of the part records from setup.ini: ReadInstalledVersions fetches one
 * value per part type, and ParseInstalledPart splits it at the first dash into name and
 * hexadecimal version.
 */
#include "updater/installed_versions.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/runtime_number.h"

namespace qdb {

void ParseInstalledPart(PartRecord& record, const char* text) {
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) {
    // The name is not cleared, so a reused record keeps its earlier one.
    record.installedVersion = kNoVersion;
    return;
  }
  record.installedName.assign(text, dash);
  record.installedVersion = HexToSigned(dash + 1);
}

void ReadInstalledVersions(Platform& platform, const char* iniPath,
                           PartRecordTable& table) {
  std::vector<char> value(0x8000);
  for (int32_t type = 0; type < 4; ++type) {
    char key[256];
    std::snprintf(key, sizeof key, "part.%s", PartTypeName(type));
    platform.ReadProfileString("Parts", key, "", value.data(),
                               static_cast<uint32_t>(value.size()), iniPath);
    // Types without a record give null, and their value is dropped.
    if (PartRecord* record = table.PartRecordFor(type)) {
      ParseInstalledPart(*record, value.data());
    }
  }
}

}  // namespace qdb
