/*
 * Runs the updater's own update code against a DryRunPlatform and gathers what it decided into a
 * DryRunReport. An Installation is built first, from two values or a .reg export, and
 * UpdaterRegistry then reduces it to the registry that the chosen build would see. RunDryRun hands
 * that to the recording platform, runs the update and copies out the results. For a bundle,
 * RunBundleDryRun first checks the bundle and its updater, and only when neither is refused does
 * it go on to RunDryRun over the extracted entries.
 */
#include "tools/dry_run.h"

#include <utility>

#include "updater/command_line.h"
#include "updater/result_message.h"
#include "updater/messages.h"
#include "updater/product_discovery.h"
#include "updater/run_state.h"
#include "updater/update_run.h"
#include "package/package_reader.h"
#include "tools/accepted_extraction.h"
#include "tools/file_io.h"
#include "package/package_listing.h"
#include "tools/reporting/bundle_report.h"
#include "tools/reporting/program_report.h"

namespace qdb::tool {
namespace {

constexpr char kLocalMachine[] = "HKEY_LOCAL_MACHINE\\";
// Where a 32-bit installer's key lies when the whole registry is seen, as
// the registry editor of 64-bit Windows exports it.
constexpr char kProductKey32BitView[] =
    "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.0";

// Part files the package names that the storage folder lacks: the product's
// installer would fail on them after the hand-off.
std::vector<std::string> MissingParts(Platform& platform, const std::string& storage) {
  std::vector<std::string> missing;
  PackageData data;
  // A package that cannot be loaded gives an empty list, so an empty result does not prove that
  // the parts are all there.
  if (!LoadPackageFile(platform, JoinPath(storage, kPackageFileName).c_str(), data)) {
    return missing;
  }
  for (const NamedPart& part : ListNamedParts(data.bytes.get(), data.size)) {
    // Presence is tested by opening the file, so a part that exists but cannot be opened counts as
    // missing as well.
    const int fd = platform.OpenReadOnly(JoinPath(storage, part.name).c_str());
    if (fd < 0) missing.push_back(part.name);
    else platform.CloseFile(fd);
  }
  return missing;
}

// What a refused own file ends with: result 2 and its box.
void RefuseOwnFile(Platform& real, uint16_t language, DryRunReport& report) {
  // No library is loaded before the own-file check: any build composes the box.
  DryRunPlatform platform(real, RegistryTree(), language, UpdaterBuild::X86);
  // No update is run here. A report holding just the result, with an empty part table and
  // registry, is enough for ComposeResultMessage to make the box.
  RunReport run;
  run.result = kArchiveDamaged;
  PartRecordTable parts;
  const ResultMessage message = ComposeResultMessage(platform, 0, ChooseLanguage(platform), run, parts);
  report.result = kArchiveDamaged;
  report.box = {true, message.caption, message.text, message.style};
}

// Why the updater extracted at `path` refuses itself; "" when it does not.
// `outOfRole` says why it is no updater at all (a stub or a bundle).
std::string UpdaterRefusal(const std::string& path, std::string& outOfRole) {
  std::string file, error;
  // A file that cannot be read is reported as the refusal itself, with `outOfRole` left alone.
  if (!ReadFileBytes(path.c_str(), file, error)) return error;
  const ProgramReport updater = ExamineProgram(path.c_str(), file);
  // Both answers can be set for one file. RunBundleDryRun looks at `outOfRole` first, and it then
  // makes no run.
  if (!updater.notAnUpdater.empty()) outOfRole = "its updater entry is " + updater.notAnUpdater;
  return updater.exitCode() == 0 ? "" : "the updater: " + updater.refusal();
}

// The updater build of a bundle: its stub's machine, which its updater shares.
UpdaterBuild BundleBuild(const std::string& stubFormat) {
  // Formats other than these two count as x86, so a new stub format needs its own line here.
  if (stubFormat == "PE32+ x64") return UpdaterBuild::X64;
  if (stubFormat == "ELF") return UpdaterBuild::Linux;
  return UpdaterBuild::X86;
}

}  // namespace

Installation GivenInstallation(const std::string& programFolder, int32_t setupVersion) {
  Installation installation;
  const std::string key = std::string(kLocalMachine) + kProductKey;
  RegistryData folder(programFolder.begin(), programFolder.end());
  // Registry strings are stored with their terminating NUL, which the std::string range leaves
  // out.
  folder.push_back(0);
  installation.registry.Set(key, kProgramFolderValue, std::move(folder));
  // Stored as a little-endian DWORD: 0x00010203 becomes 03 02 01 00. The cast to unsigned makes
  // the shifts plain ones for negative versions too; -1 becomes four FF bytes.
  const auto version = static_cast<uint32_t>(setupVersion);
  installation.registry.Set(key, kSetupVersionValue,
                            {static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
                             static_cast<uint8_t>(version >> 16), static_cast<uint8_t>(version >> 24)});
  return installation;
}

Installation ExportedInstallation(Platform& platform, std::string_view bytes,
                                  std::optional<RegistryView> view) {
  return {ParseRegistryFile(RegistryFileText(bytes, platform)), true, view};
}

RegistryTree UpdaterRegistry(Installation installation, UpdaterBuild build, std::string& note) {
  note.clear();
  RegistryTree& tree = installation.registry;
  // Values given directly already sit under the product key and belong to no view, so they pass
  // unchanged and without a note. The move is needed because `tree` is a reference, which a plain
  // return would copy.
  if (!installation.exported) return std::move(tree);
  const std::string productKey = std::string(kLocalMachine) + kProductKey;
  const bool x64 = build == UpdaterBuild::X64;
  const bool viewGiven = installation.view.has_value();
  // Without a stated view, the export is taken to come from the view the build reads: 64-bit for
  // x64, 32-bit for x86 and Linux.
  const RegistryView exported = installation.view.value_or(x64 ? RegistryView::Bit64 : RegistryView::Bit32);
  // The Linux updater reads the file as given, whatever view it came from.
  const RegistryView read = build == UpdaterBuild::X86 ? RegistryView::Bit32
                            : x64                      ? RegistryView::Bit64
                                                       : exported;
  const bool wow = tree.HasKey(kProductKey32BitView);
  const bool plain = tree.HasKey(productKey);
  const char* const reader = x64 ? "x64" : build == UpdaterBuild::X86 ? "x86" : "Linux";
  if (read == RegistryView::Bit32 && wow) {
    // The plain key goes first, so that none of its values remain beside those moved in from the
    // 32-bit view.
    tree.RemoveKey(productKey);
    tree.MoveKey(kProductKey32BitView, productKey);
    note = "the product key comes from the 32-bit registry view (Software\\WOW6432Node\\...), "
           "where the x86 updater finds it on 64-bit Windows: taken as the product key";
  } else if (plain && exported == read) {
    // The key is used either way; the note warns that its view was assumed. With --registry-view
    // given there is nothing to warn about.
    if (x64 && !viewGiven) {
      note = "the product key is taken as the 64-bit registry view's, which the x64 updater "
             "reads; for a key exported from the 32-bit view (reg export ... /reg:32), where "
             "the usual installation keeps it, give --registry-view 32";
    }
  } else if (plain || wow) {
    // The key exists but in the view this build does not read, so it is removed and the run finds
    // no product. An x64 updater with a WOW6432Node key alone ends here, as does an x86 one with a
    // plain key and --registry-view 64.
    tree.RemoveKey(productKey);
    note = std::string("the product key lies in the ") +
           (read == RegistryView::Bit32 ? "64-bit registry view" : "32-bit registry view") +
           (wow ? " (Software\\WOW6432Node\\...)" : viewGiven ? " (as --registry-view says)" : "") +
           ", which the " + reader + " updater does not read: it finds no product" +
           (read == RegistryView::Bit64 ? "; the x86 updater reads that view" : "");
  } else {
    note = "no product key (HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0): export it "
           "from the test installation with: reg export "
           "\"HKLM\\Software\\Mirolt Software\\Zevra\\4.0\" zevra.reg /reg:32 "
           "(or in the registry editor, File > Export with that key selected)";
  }
  return std::move(tree);
}

DryRunReport RunDryRun(Platform& real, const std::string& storage, Installation installation,
                       uint16_t language, UpdaterBuild build) {
  DryRunReport report;
  // `report` has to exist before the platform, since UpdaterRegistry writes its note straight into
  // it.
  DryRunPlatform platform(real, UpdaterRegistry(std::move(installation), build, report.registryNote),
                          language, build);
  RunState state;
  // The storage folder is what this run is about. For a bundle, the updater's check of its own
  // file has been made by UpdaterRefusal beforehand.
  state.checkOwnFile = false;
  const std::string commandLine = JoinCommandLine({"/sfxstorage", storage});
  report.result = RunUpdate(platform, 0, commandLine.c_str(), state);
  report.box = platform.box();
  // Read back through the dry-run platform, so the report shows the values the run saw after the
  // view was chosen, not the raw export.
  ReadRegistryString(platform, RegistryRoot::LocalMachine, kProductKey, kProgramFolderValue,
                     report.programFolder);
  ReadRegistryDword(platform, RegistryRoot::LocalMachine, kProductKey, kSetupVersionValue,
                    report.installedSetupVersion);
  report.packagedSetupVersion = state.parts.setup().packagedVersion;
  report.installedQdbVersion = state.parts.qdb().installedVersion;
  report.packagedQdbVersion = state.parts.qdb().packagedVersion;
  report.library = platform.library();
  report.libraryFound = platform.libraryFound();
  report.libraryProblem = platform.libraryProblem();
  report.calls = platform.calls();
  // Looks through the real platform, so these opens are not among the recorded calls.
  report.missingParts = MissingParts(real, storage);
  return report;
}

bool RunBundleDryRun(Platform& real, Extraction& extraction, const char* path,
                     const std::string& head, Installation installation, uint16_t language,
                     DryRunReport& report, std::string& error) {
  AcceptedExtraction extracted(real, extraction);
  const BundleReport bundle = ExamineBundle(path, head, &extracted);
  // Checked before the bundle's verdict, because without the folder there are no extracted entries
  // to judge.
  if (!extracted.error().empty()) {
    error = extracted.error();
    return false;
  }
  if (!bundle.stubMarked) {
    report.outOfRole = BundleRefusal(bundle);
  } else if (!bundle.accepted()) {
    report.ownFileRefusal = "the bundle: " + BundleRefusal(bundle);
  } else {
    // Entry 0 is the updater. Indexing it is left to this branch, where the bundle has been
    // accepted.
    report.ownFileRefusal =
        UpdaterRefusal(extracted.PathOf(bundle.entries[0].name), report.outOfRole);
  }
  // A run that is not the stub's and the updater's: nothing to dry-run.
  if (!report.outOfRole.empty()) return true;
  if (report.ownFileRefusal.empty()) {
    // Replaces the whole report, which loses nothing, as both refusal texts are empty here. The
    // bundle fields must be set after this, or they would be overwritten.
    report = RunDryRun(real, extracted.folder(), std::move(installation), language,
                       BundleBuild(bundle.format));
  } else {
    RefuseOwnFile(real, language, report);
  }
  report.bundle = true;
  report.storage = extracted.folder();
  return true;
}

}  // namespace qdb::tool
