// qdbtool check's dry run: the updater's own update run over a storage
// folder and an installation, behind a DryRunPlatform, and what it decided.
#pragma once

#include <cstdint>
#include <optional>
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
  // Where a .reg export's product key was taken from, or why none was; "" when
  // there is nothing to say.
  std::string registryNote;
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

// The registry view of 64-bit Windows that a .reg file was exported from:
// the 32-bit one (reg export /reg:32, or any export on 32-bit Windows), or
// the 64-bit one (reg export /reg:64). A key under Software\WOW6432Node
// lies in the 32-bit view whatever the export.
enum class RegistryView { Bit32, Bit64 };

// The installation as check is given it: a .reg export, read through the
// view that the checked updater reads, or the product key's two values.
struct Installation {
  RegistryTree registry;
  bool exported = false;
  // The view the export came from; none: the one the checked updater reads.
  std::optional<RegistryView> view;
};

// `language` 1029 or 1033, or 0 for the user's own; `build` the updater
// whose run it is, which decides the setup libraries it can load and the
// registry view it reads.
DryRunReport RunDryRun(Platform& real, const std::string& storage, Installation installation,
                       uint16_t language, UpdaterBuild build);

// The same over the bundle at `path` (its start `head`): the stub's check of
// its own file and payload and the updater's check of its own file, as they
// make them (a refusal ends the run with 2 and its box), then the run over the
// entries extracted into a private temporary folder, removed afterwards (a
// bundle the stub refuses is not extracted). False with `error` when that
// folder cannot be made.
bool RunBundleDryRun(Platform& real, Extraction& extraction, const char* path,
                     const std::string& head, Installation installation, uint16_t language,
                     DryRunReport& report, std::string& error);

// The product key with the two values the run reads.
Installation GivenInstallation(const std::string& programFolder, int32_t setupVersion);

// The installation of a .reg file's bytes, exported from `view`.
Installation ExportedInstallation(Platform& platform, std::string_view bytes,
                                  std::optional<RegistryView> view);

// The registry that the updater of `build` reads in `installation`: for an
// export, the product key of the view that build reads (the x86 updater the
// 32-bit one, the x64 updater the 64-bit one; the Linux updater reads the file
// as given, taken as the x86 updater reads it); `note` says where the key
// came from when that is not plain, and how to export one when there is none.
RegistryTree UpdaterRegistry(Installation installation, UpdaterBuild build, std::string& note);

}  // namespace qdb::tool
