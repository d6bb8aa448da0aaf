#include "driver/part_records.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace qdb {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
  }
  return LowerAscii(*a) == LowerAscii(*b);
}

// Reads setup.ini's version text the way the runtime's strtol reads base 16
// into a 32-bit long: optional sign and 0x, saturating at the 32-bit limits.
int32_t ParseHexVersion(const char* text) {
  while (*text != '\0' && std::strchr(" \t\n\v\f\r", *text) != nullptr) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  constexpr int64_t kCap = int64_t{1} << 31;  // beyond every 32-bit result
  int64_t magnitude = 0;
  for (int digit; (digit = HexDigit(*text)) >= 0; ++text) {
    magnitude = magnitude * 16 + digit;
    if (magnitude > kCap) magnitude = kCap;
  }
  if (negative) return static_cast<int32_t>(-magnitude);  // -2^31 at most
  return magnitude >= kCap ? INT32_MAX : static_cast<int32_t>(magnitude);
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
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) {
    record.installedVersion = kNoVersion;
    return;
  }
  record.installedName.assign(text, dash);
  record.installedVersion = ParseHexVersion(dash + 1);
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
