// Handing the install to the product's own setup interface library.
#pragma once

#include <cstdint>
#include <string>

#include "updater/run_report.h"
#include "platform/library_call.h"
#include "platform/platform.h"

namespace qdb {

inline constexpr uint32_t kSetupStatusContinue = 0x20000000;
inline constexpr uint32_t kSetupStatusBusy = 0x2000000A;
inline constexpr int32_t kSetupReturnBusy = 5;

inline constexpr char kUpdatePackagesEntry[] = "pkgrelayUpdatePackages";
inline constexpr char kUpdateFilesEntry[] = "pkgrelayUpdateFilesEx";

// Both entry points: (0, command text, 1, 2, status) -> result.
using SetupEntryPoint = int32_t(QDB_LIBRARY_CALL*)(int32_t, const char*, int32_t,
                                                  int32_t, uint32_t*);

// Loads the library, calls its entry points in their fixed order, records
// what they answer in `report` (result 6 or 7 on failure or busy) and unloads
// it again on every path on which it was loaded.
void InvokeSetupInterface(Platform& platform, const std::string& libraryPath,
                          const std::string& storageFolder, RunReport& report);

}  // namespace qdb
