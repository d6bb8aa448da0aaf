// The outcome of one update run and the values its result message shows.
#pragma once

#include <cstdint>

namespace qdb {

enum UpdateResult : int32_t {
  kCompleted = 0,
  kAlreadyCurrent = 1,
  kArchiveDamaged = 2,
  kOutOfMemory = 3,
  kProductNotInstalled = 4,
  kProgramTooOld = 5,
  kInstallFailed = 6,
  kInstallerBusy = 7,
  kDatabaseNotNewer = 8,
  kUnsupportedProgramVersion = 9,
};

struct RunReport {
  UpdateResult result = kCompleted;
  bool secondCallMade = false;
  int32_t setupReturn = 2;
  uint32_t setupStatus = 0xFFFFFFFF;
  uint32_t setupError = 0;
  int32_t installedSetupVersion = -1;
};

}  // namespace qdb
