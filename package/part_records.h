// The parts an update package is made of, and the installed and packaged
// name and version of the two parts the update run decides on.
#pragma once

#include <cstdint>
#include <string>

namespace qdb {

enum class PartType : int32_t {
  Unknown = -1,
  Program = 0,
  Qdb = 1,
  News = 2,
  Setup = 3,
};

// A part's version; compared as a signed number. -1 means none.
using PackageVersion = int32_t;
constexpr PackageVersion kNoVersion = -1;

struct PartRecord {
  explicit PartRecord(PartType partType) : type(partType) {}

  std::string installedName;
  PackageVersion installedVersion = kNoVersion;
  std::string packagedName;
  PackageVersion packagedVersion = kNoVersion;
  PartType type;
};

// The four-entry table indexed by PartType: program and news have no record.
class PartRecordTable {
 public:
  // The record of type 0..3, or nullptr (program, news, anything else).
  PartRecord* PartRecordFor(int32_t type);

  PartRecord& qdb() { return qdb_; }
  PartRecord& setup() { return setup_; }

 private:
  PartRecord qdb_{PartType::Qdb};
  PartRecord setup_{PartType::Setup};
};

// Case-insensitive whole-string match; PartType::Unknown when none matches.
PartType PartTypeFromName(const char* name);
// "program", "qdb", "news", "setup" for 0..3; nullptr otherwise.
const char* PartTypeName(int32_t type);

}  // namespace qdb
