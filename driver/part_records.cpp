/*
 * Reads the installed parts' names and versions from the [Parts] section of an INI file.
 * ReadInstalledVersions walks the type numbers 0 to 3, builds a key from each type's name and
 * passes the value to ParseInstalledPart where the table holds a record for that type. The type
 * numbers also index the name list, so the two must stay in step.
 */
#include "driver/part_records.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/runtime_number.h"

namespace qdb {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The loop stops at the end of a or at the first difference, so the final comparison holds only
// when both strings end together: "qd" against "qdb" compares NUL with 'b'.
bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
  }
  return LowerAscii(*a) == LowerAscii(*b);
}

}  // namespace

PartRecord* PartRecordTable::PartRecordFor(int32_t type) {
  switch (static_cast<PartType>(type)) {
    case PartType::Qdb: return &qdb_;
    case PartType::Setup: return &setup_;
    default: return nullptr;
  }
}

PartType PartTypeFromName(const char* name) {
  // The order in which the names are tried.
  static constexpr PartType kOrder[] = {PartType::Setup, PartType::Program,
                                        PartType::News, PartType::Qdb};
  for (PartType type : kOrder) {
    if (EqualIgnoringCase(name, PartTypeName(static_cast<int32_t>(type)))) return type;
  }
  return PartType::Unknown;
}

const char* PartTypeName(int32_t type) {
  static constexpr const char* kNames[] = {"program", "qdb", "news", "setup"};
  return type >= 0 && type < 4 ? kNames[type] : nullptr;
}

void ParseInstalledPart(PartRecord& record, const char* text) {
  // The first dash splits the value: "a-b-1" gives the name "a" and the number text "b-1".
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) {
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
    if (PartRecord* record = table.PartRecordFor(type)) {
      ParseInstalledPart(*record, value.data());
    }
  }
}

}  // namespace qdb
