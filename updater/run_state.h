// The state one update run shares between its steps. The entry point creates
// one and passes it by reference; nothing in the program is a mutable global.
#pragma once

#include <cstdint>
#include <string>

#include "package/part_records.h"

namespace qdb {

struct RunState {
  uint16_t messageLanguage = 0;  // 1029 or 1033 once chosen
  bool silent = false;
  // Off only in qdbtool's dry run, whose own file is not an updater.
  bool checkOwnFile = true;
  std::string storageFolder;
  std::string productKey;
  PartRecordTable parts;
};

}  // namespace qdb
