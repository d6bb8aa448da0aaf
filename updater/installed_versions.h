// The installed versions of the parts, as the product's setup.ini records
// them in its [Parts] section.
#pragma once

#include "package/part_records.h"

namespace qdb {

class Platform;

// Sets the installed name and version of `record` from one setup.ini value
// ("name-hexversion").
void ParseInstalledPart(PartRecord& record, const char* text);

// Reads the [Parts] section of the setup.ini at iniPath into the records.
void ReadInstalledVersions(Platform& platform, const char* iniPath,
                           PartRecordTable& table);

}  // namespace qdb
