#include "updater/update_run.h"

#include <new>
#include <string>

#include "updater/command_line.h"
#include "updater/installed_versions.h"
#include "updater/limits.h"
#include "updater/messages.h"
#include "updater/product_discovery.h"
#include "updater/result_message.h"
#include "updater/setup_interface.h"
#include "package/package_reader.h"
#include "signature/file_verification.h"

namespace qdb {
namespace {

// The steps from the own-file check to the install; the first failure ends
// them with its result.
UpdateResult RunSteps(Platform& platform, const char* commandLine, RunState& state,
                      RunReport& report) {
  // Checked before the command line is read: a damaged program always shows
  // its box, in the user's own language.
  if (state.checkOwnFile) {
    char ownPath[kMaxUpdaterPath + 1] = "";
    platform.OwnPath(ownPath, sizeof ownPath);
    if (!VerifyFileSignature(platform, ownPath, VerifyMode::Dsa, nullptr)) return kArchiveDamaged;
  }

  ParseCommandLine(commandLine, state);

  state.productKey = kProductKey;
  const char* key = state.productKey.c_str();
  std::string programFolder;
  ReadRegistryString(platform, RegistryRoot::LocalMachine, key, kProgramFolderValue,
                     programFolder);
  if (programFolder.empty()) return kProductNotInstalled;
  const std::string setupFolder = SetupFolder(programFolder);

  report.installedSetupVersion = -1;
  ReadRegistryDword(platform, RegistryRoot::LocalMachine, key, kSetupVersionValue,
                    report.installedSetupVersion);
  if (report.installedSetupVersion == -1) return kProductNotInstalled;
  if (report.installedSetupVersion < kMinimumSetupVersion) return kUnsupportedProgramVersion;

  const std::string package = JoinPath(state.storageFolder, kPackageFileName);
  if (ReadPackageDescription(platform, package.c_str(), state.parts) != 0) {
    return kArchiveDamaged;
  }
  if (state.parts.setup().packagedVersion < report.installedSetupVersion) {
    return kDatabaseNotNewer;
  }

  ReadInstalledVersions(platform, JoinPath(setupFolder, kSetupIniName).c_str(), state.parts);
  if (state.parts.qdb().packagedVersion <= state.parts.qdb().installedVersion) {
    return kDatabaseNotNewer;
  }

  InvokeSetupInterface(platform, JoinPath(setupFolder, kSetupLibraryName),
                       state.storageFolder, report);
  return report.result;
}

}  // namespace

int RunUpdate(Platform& platform, ModuleHandle module, const char* commandLine,
              RunState& state) {
  state.messageLanguage = ChooseLanguage(platform);
  RunReport report;
  try {
    report.result = RunSteps(platform, commandLine, state, report);
  } catch (const std::bad_alloc&) {
    report.result = kOutOfMemory;
  }
  try {
    const ResultMessage message =
        ComposeResultMessage(platform, module, state.messageLanguage, report, state.parts);
    if (!state.silent) {
      platform.ShowMessage(message.text.c_str(), message.caption.c_str(), message.style);
    }
  } catch (const std::bad_alloc&) {
    // The outcome stands when its message cannot be made: an update that
    // was installed must not exit as "out of memory".
  }
  return report.result;
}

}  // namespace qdb
