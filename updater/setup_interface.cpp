/*
 * Loads the setup library, looks up its two entry points and calls them in order, writing their
 * answers into the caller's report. Nothing is called unless both entry points are found. The
 * second call depends on the answer to the first, and the library stays loaded until the function
 * returns.
 */
#include "updater/setup_interface.h"

namespace qdb {
namespace {

class LoadedLibrary {
 public:
  LoadedLibrary(Platform& platform, const std::string& path)
      : platform_(platform), handle_(platform.LoadLibrary(path.c_str())) {}
  ~LoadedLibrary() {
    if (handle_) platform_.FreeLibrary(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return handle_ != 0; }
  SetupEntryPoint Find(const char* name) {
    // The pointer is usable only while this object lives, as the destructor unloads the code
    // behind it.
    return reinterpret_cast<SetupEntryPoint>(platform_.FindEntryPoint(handle_, name));
  }

 private:
  Platform& platform_;
  LibraryHandle handle_;
};

}  // namespace

void InvokeSetupInterface(Platform& platform, const std::string& libraryPath,
                          const std::string& storageFolder, RunReport& report) {
  LoadedLibrary library(platform, libraryPath);
  if (!library.loaded()) {
    report.result = kInstallFailed;
    return;
  }
  const SetupEntryPoint updatePackages = library.Find(kUpdatePackagesEntry);
  // The second lookup is skipped when the first fails, so LastError below still belongs to the
  // lookup that failed.
  const SetupEntryPoint updateFiles = updatePackages ? library.Find(kUpdateFilesEntry) : nullptr;
  if (!updatePackages || !updateFiles) {
    report.setupError = platform.LastError();
    report.result = kInstallFailed;
    return;
  }

  // The folder goes in exactly as given: no quotes, even around blanks.
  const std::string command = "/sfx /sfxstorage " + storageFolder;
  int32_t r = updatePackages(0, command.c_str(), 1, 2, &report.setupStatus);
  report.setupReturn = r;
  if (r == 0 && report.setupStatus == kSetupStatusContinue) {
    report.secondCallMade = true;
    r = updateFiles(0, "/sfx", 1, 2, &report.setupStatus);
    report.setupReturn = r;
  }
  if (r == kSetupReturnBusy && report.setupStatus == kSetupStatusBusy) {
    report.result = kInstallerBusy;
  }
  // Must come after the busy check: a second call that answers busy is first marked kInstallerBusy
  // and then overruled as kInstallFailed.
  if (report.secondCallMade && r != 0) report.result = kInstallFailed;
}

}  // namespace qdb
