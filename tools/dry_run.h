// qdbtool check's dry run: the updater's own update run over a storage
// folder and an installation, behind a DryRunPlatform, and what it decided.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/extraction.h"
#include "platform/registry_file.h"
#include "tools/dry_run_platform.h"

namespace qdb::tool {

struct DryRunReport {
  int result = 0;  // the updater's exit code
  RecordedBox box;
  std::string programFolder;  // from the registry; "" when absent
  int32_t installedSetupVersion = -1;
  int32_t packagedSetupVersion = -1;
  int32_t installedQdbVersion = -1;
  int32_t packagedQdbVersion = -1;
  std::string library;  // "" when the run ended before the hand-off
  bool libraryFound = false;
  std::string libraryProblem;  // why the updater could not use it; "" when it could
  std::vector<RecordedCall> calls;
  std::vector<std::string> missingParts;  // named by the package, not in the folder
  // For a bundle: its own check and its updater's were made, and the run
  // went over its entries, extracted into `storage` (removed since; "" when
  // the stub refused the bundle, which is then not extracted).
  bool bundle = false;
  std::string ownFileRefusal;  // why the bundle or its updater refuses itself; "" when neither
  // Why a program of the bundle is out of its role (a stub in front of the
  // payload, an updater as entry 0), and no run was made; "" when neither.
  std::string outOfRole;
  std::string storage;
};

// `language` 1029 or 1033, or 0 for the user's own; `build` the updater
// whose run it is, which decides the setup libraries it can load.
DryRunReport RunDryRun(Platform& real, const std::string& storage, RegistryTree registry,
                       uint16_t language, UpdaterBuild build);

// The same over the bundle at `path` (its content `file`): the stub's check of
// its own file and payload and the updater's check of its own file, as they
// make them (a refusal ends the run with 2 and its box), then the run over the
// entries extracted into a private temporary folder, removed afterwards (a
// bundle the stub refuses is not extracted). False with `error` when that
// folder cannot be made.
bool RunBundleDryRun(Platform& real, Extraction& extraction, const char* path,
                     const std::string& file, RegistryTree registry, uint16_t language,
                     DryRunReport& report, std::string& error);

// The product key with the two values the run reads.
RegistryTree InstallationRegistry(const std::string& programFolder, int32_t setupVersion);

// The registry of a .reg file's bytes. A product key exported from the
// 32-bit view of 64-bit Windows (under WOW6432Node), where the x86 updater
// finds it, is taken as the product key, and `note` says so; where the file
// holds no product key at all, `note` says how to export one.
RegistryTree ExportedRegistry(Platform& platform, std::string_view bytes, std::string& note);

}  // namespace qdb::tool
