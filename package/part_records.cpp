/*
 * Translates part types to names and back and finds the record kept for a type, answering an
 * unknown number with nullptr and an unknown name with PartType::Unknown.
 */
#include "package/part_records.h"

namespace qdb {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && LowerAscii(*a) == LowerAscii(*b); ++a, ++b) {
  }
  // The loop ends at the end of `a` or at the first difference, so equality here means that both
  // strings ended together: "qd" against "qdb" compares NUL with 'b' and fails.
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
  // Indexed by the values of PartType, so the order must follow the enum.
  static constexpr const char* kNames[] = {"program", "qdb", "news", "setup"};
  return type >= 0 && type < 4 ? kNames[type] : nullptr;
}

}  // namespace qdb
