// qdbtool check: what the updater would do with a storage folder on an
// installation, decided by the updater's own update run.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "updater/command_line.h"
#include "updater/messages.h"
#include "updater/product_discovery.h"
#include "updater/result_message.h"
#include "updater/run_report.h"
#include "package/package_reader.h"
#include "platform/file_identity.h"
#include "platform/extraction.h"
#include "platform/platform.h"
#include "tools/arguments.h"
#include "bundle/bundle_file.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/dry_run.h"
#include "tools/file_io.h"
#include "tools/reporting/json_output.h"
#include "tools/reporting/version_text.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

// Answers what the updater would do on a given installation, by running its update logic dry over
// a storage folder or a bundle and returning its result as the exit code. Control runs one way:
// option texts become typed values, then an Installation is built, then the path is told to be a
// folder or a bundle, and the matching dry run fills a DryRunReport. One of two printers turns
// that report into text or a JSON object. The parsing helpers check the arguments first and the
// later steps rely on it, so their order matters. An empty `bundle` string is the signal that the
// path is a folder.
constexpr char kCheckUsage[] =
    "STORAGE|BUNDLE (--registry REG [--registry-view 32|64] |\n"
    "           --program-folder DIR --setup-version N) [--lang LANG]\n"
    "           [--updater x86|x64|linux] [--json]";

// The arguments after the text must keep the order of its conversions: one %s for the usage, six
// %2d for the updater's results, then four %d for check's own codes. The list of JSON fields is
// written by hand, so a key changed in PrintObject has to be changed here as well.
void PrintCheckHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool check %s\n\n"
               "Runs the updater's own update run over the storage folder STORAGE and\n"
               "says what the updater would do there: its result, the exact text and\n"
               "kind of its message box, the versions it compared and the hand-off to\n"
               "the product's setup library (the library's path and the command text\n"
               "of each call). The installation comes from REG, a .reg file holding the\n"
               "product key as the registry editor exports it (REGEDIT4, or the default\n"
               "UTF-16 \"Windows Registry Editor Version 5.00\"), or from its program\n"
               "folder and SetupVersion (decimal, as this command and the updater show\n"
               "it, or hexadecimal after 0x; a leading zero is refused as ambiguous).\n"
               "--lang chooses the user's language (default: this user's): cs or en, or\n"
               "a code as the updater's /lang takes it (cze, eng, ... or a hexadecimal\n"
               "language number such as 405). --updater names the updater build whose\n"
               "run it is (default x86, the one that ships; linux for the development\n"
               "build); it does not go with a bundle, which carries its own.\n\n"
               "On 64-bit Windows the x86 updater reads the 32-bit registry view, where\n"
               "the product's 32-bit installer writes its key, and the x64 updater the\n"
               "64-bit view. --registry-view names the view REG was exported from: 32\n"
               "(reg export ... /reg:32, or any export on 32-bit Windows) or 64 (reg\n"
               "export ... /reg:64); the default is the view the checked updater reads.\n"
               "A key under Software\\WOW6432Node, as the registry editor of 64-bit\n"
               "Windows exports the whole registry, lies in the 32-bit view whatever\n"
               "the option. A key in the view the updater does not read is no product\n"
               "for it (4), as in the real run; a note on stderr says so.\n\n"
               "Two things differ from a real run, and the output says so: the check of\n"
               "the updater's own signature is skipped, and pkgrelay.dll is not loaded:\n"
               "its calls are recorded and answered as an installer that succeeds would\n"
               "answer. Whether that updater could use the library is read from its\n"
               "file: one that is missing, empty, not a library, built for another\n"
               "machine or lacking an entry point fails as it would (6).\n"
               "Part files that the package names and STORAGE lacks are warned about\n"
               "on stderr: the product's installer would fail on them.\n\n"
               "Given a BUNDLE (made by qdbtool bundle) instead of a folder, check goes\n"
               "over the exact file users download: the stub's check of the whole file\n"
               "and its payload and the embedded updater's check of its own file are\n"
               "made as they make them (a refusal gives 2 and its box, and nothing is\n"
               "written), then the run goes over the entries extracted into a private\n"
               "temporary folder, which goes on every way out, an interruption (Ctrl-C,\n"
               "SIGTERM, a closed console) included; only pkgrelay.dll is not loaded.\n\n"
               "--json prints one object instead, with these fields:\n"
               "  exit_code        the updater's result, as below\n"
               "  message          the box's text\n"
               "  caption          the box's title\n"
               "  box              \"error\" or \"information\"\n"
               "  own_file_check   \"skipped\"; for a bundle \"valid\" or the refusal\n"
               "  installer        \"recorded, answered as one that succeeds\"\n"
               "  program_folder   as the installation names it (\"\" for none)\n"
               "  setup_version    SetupVersion (-1 for none):\n"
               "    installed      the installation's\n"
               "    packaged       the package's setup part's\n"
               "    installed_shown  the installation's as the text shows it (263, none)\n"
               "    packaged_shown   the package's as the text shows it\n"
               "  qdb_version      the QDB database's version (-1 for none):\n"
               "    installed      the installation's, from setup.ini\n"
               "    packaged       the package's qdb part's\n"
               "    installed_shown  the installation's as the text shows it (0312-01, none)\n"
               "    packaged_shown   the package's as the text shows it\n"
               "  hand_off         null when the run ended before it, or:\n"
               "    library        the setup library's path\n"
               "    library_found  whether that file exists\n"
               "    library_problem  null when the updater could use it, or why not\n"
               "    calls          one object per call, in order:\n"
               "      entry_point  the entry point called\n"
               "      command      the command text it is given\n"
               "  missing_parts    the names of part files STORAGE lacks\n\n"
               "exit codes: the result the updater would give, or check's own:\n"
               "  %2d  the update would be installed, or it is already current\n"
               "  %2d  the package description is missing or damaged\n"
               "  %2d  the product is not installed\n"
               "  %2d  the install would fail (pkgrelay.dll missing or unusable)\n"
               "  %2d  the package is not newer than what is installed\n"
               "  %2d  the installed program is not version 4.1\n"
               "  %d  wrong arguments\n"
               "  %d  an unusable --setup-version, or a --registry file over 16 MiB; a\n"
               "      bundle with a program out of its role: no stub in front of the\n"
               "      payload, or a stub or a bundle as its updater\n"
               "  %d  out of memory\n"
               "  %d  STORAGE is neither a folder nor a bundle, or cannot be read; the\n"
               "      --registry file cannot be read; no temporary folder for a bundle\n",
               kCheckUsage, kCompleted, kArchiveDamaged, kProductNotInstalled, kInstallFailed,
               kDatabaseNotNewer, kUnsupportedProgramVersion, kExitUsage, kExitInput, kExitOsError,
               kExitIo);
}

// Returns false for an unknown name and then leaves `language` unset, so the caller may use it
// only after true. The two short names are compared before the updater's own codes are tried.
bool ParseLanguage(const char* name, uint16_t& language) {
  // Without --lang the value is 0, which stands for no choice; the help gives this user's language
  // as the default.
  if (name == nullptr) language = 0;
  else if (!std::strcmp(name, "cs")) language = kLanguageCzech;
  else if (!std::strcmp(name, "en")) language = kLanguageEnglish;
  else if (IsLanguageCode(name)) language = FoldLanguage(LanguageFromCode(name));
  else return false;
  return true;
}

// A missing option and an explicit x86 give the same build, so `build` alone can't show whether
// --updater was given. RunCheck looks at the option's text for that when the path turns out to be
// a bundle.
bool ParseUpdaterBuild(const char* name, UpdaterBuild& build) {
  if (name == nullptr || !std::strcmp(name, "x86")) build = UpdaterBuild::X86;
  else if (!std::strcmp(name, "x64")) build = UpdaterBuild::X64;
  else if (!std::strcmp(name, "linux")) build = UpdaterBuild::Linux;
  else return false;
  return true;
}

// What is wrong with the arguments together, or nothing.
std::string ArgumentProblem(const std::vector<const char*>& storage, const char* registryPath,
                            const char* programFolder, const char* setupVersionText) {
  // The order of the tests carries meaning: each later one relies on the earlier ones having
  // passed. An empty result guarantees ReadInstallation either a registry path alone, or both a
  // program folder and a setup version.
  if (storage.empty()) return "no STORAGE folder";
  if (registryPath && (programFolder || setupVersionText)) {
    return "--registry and --program-folder/--setup-version exclude each other";
  }
  // Both options are missing here. If only one is, the two tests below name its partner: with just
  // --setup-version 263 this test is passed, and the next one answers that --program-folder is
  // needed.
  if (!registryPath && !programFolder && !setupVersionText) {
    return "the installation is missing: give --registry REG, or --program-folder and "
           "--setup-version";
  }
  if (!registryPath && !programFolder) return "--setup-version needs --program-folder";
  if (!registryPath && !setupVersionText) return "--program-folder needs --setup-version";
  return "";
}

// Only a bundle has its own files checked, so for a folder the answer is "skipped" whatever the
// refusal field holds. For a bundle an empty refusal means that the check passed.
std::string OwnFileCheck(const DryRunReport& report) {
  if (!report.bundle) return "skipped";
  return report.ownFileRefusal.empty() ? "valid" : report.ownFileRefusal;
}

void PrintObject(const DryRunReport& report) {
  // Starts as an explicit array, because a default nlohmann::json is null: a hand-off without
  // calls then prints [] and readers can loop over it without a special case.
  nlohmann::json calls = nlohmann::json::array();
  for (const RecordedCall& call : report.calls) {
    // The list of two pairs, each beginning with a string, becomes an object with two keys, not a
    // nested array. The calls keep the order in which they were recorded.
    calls.push_back({{"entry_point", call.entryPoint}, {"command", call.command}});
  }
  // Each version goes out twice, as the raw number (-1 for none) for programs and as the text a
  // user would see. An empty library path means the run ended before the hand-off, so `hand_off`
  // is null and the calls are left out. The nullptr is wrapped in nlohmann::json because both
  // sides of a conditional need a common type.
  PrintJson({{"exit_code", report.result},
             {"message", report.box.text},
             {"caption", report.box.caption},
             {"box", report.box.style & kMessageIconError ? "error" : "information"},
             {"own_file_check", OwnFileCheck(report)},
             {"installer", "recorded, answered as one that succeeds"},
             {"program_folder", report.programFolder},
             {"setup_version", {{"installed", report.installedSetupVersion},
                                {"packaged", report.packagedSetupVersion},
                                {"installed_shown", SetupVersionShown(report.installedSetupVersion)},
                                {"packaged_shown", SetupVersionShown(report.packagedSetupVersion)}}},
             {"qdb_version", {{"installed", report.installedQdbVersion},
                              {"packaged", report.packagedQdbVersion},
                              {"installed_shown", DatabaseVersionShown(report.installedQdbVersion)},
                              {"packaged_shown", DatabaseVersionShown(report.packagedQdbVersion)}}},
             {"hand_off", report.library.empty()
                             ? nlohmann::json(nullptr)
                             : nlohmann::json{{"library", report.library},
                                              {"library_found", report.libraryFound},
                                              {"library_problem",
                                               report.libraryProblem.empty()
                                                   ? nlohmann::json(nullptr)
                                                   : nlohmann::json(report.libraryProblem)},
                                              {"calls", calls}}},
             {"missing_parts", report.missingParts}});
}

void PrintReport(const DryRunReport& report) {
  // The opening lines say how this run differs from a real one. With a folder two things differ,
  // the skipped own-file check and the library that is not loaded; with a bundle only the library
  // does.
  if (!report.bundle) {
    Print(stdout, "dry run: the updater's own-file check is skipped; pkgrelay.dll is not loaded,\n"
                  "         its calls are answered as by an installer that succeeds\n");
  } else {
    // An empty storage path in a bundle's report means that nothing was extracted, as after a
    // refusal of its own files. Otherwise the path names a temporary folder that is already gone,
    // hence the "(removed)".
    Print(stdout, "dry run of a bundle: pkgrelay.dll is not loaded, its calls are answered as by\n"
                  "         an installer that succeeds; %s\n",
          report.storage.empty() ? "the entries were not extracted"
                                 : "the entries went to " + report.storage + " (removed)");
    Print(stdout, "own files: %s\n", report.ownFileRefusal.empty()
                                         ? "valid (the bundle's and its updater's)"
                                         : "refused: " + report.ownFileRefusal);
  }
  Print(stdout, "program folder: %s\n",
        report.programFolder.empty() ? "(none)" : report.programFolder.c_str());
  Print(stdout, "setup version: installed %s, packaged %s\n",
        SetupVersionShown(report.installedSetupVersion), SetupVersionShown(report.packagedSetupVersion));
  Print(stdout, "qdb version: installed %s, packaged %s\n",
        DatabaseVersionShown(report.installedQdbVersion), DatabaseVersionShown(report.packagedQdbVersion));
  if (report.library.empty()) {
    Print(stdout, "hand-off: none\n");
  } else {
    // The four %s are the path, an opening bracket, the problem and a closing bracket. Without a
    // problem the last three are empty and the path stands alone; with one, the line reads "path
    // (problem)".
    Print(stdout, "hand-off: %s%s%s%s\n", report.library,
          report.libraryProblem.empty() ? "" : " (", report.libraryProblem,
          report.libraryProblem.empty() ? "" : ")");
    for (const RecordedCall& call : report.calls) {
      Print(stdout, "  %s \"%s\"\n", call.entryPoint, call.command);
    }
  }
  Print(stdout, "result: %d\n", report.result);
  // The result is printed in every case, but the box only when the run would have shown one.
  if (report.box.shown) {
    Print(stdout, "box: %s, caption \"%s\"\n%s\n",
          report.box.style & kMessageIconError ? "error" : "information", report.box.caption,
          Verbatim{report.box.text});
  }
}

// An empty optional means that no view was named, which differs from naming either one: the choice
// is then left to the run, by default the view the checked updater reads. Only the exact texts 32
// and 64 are taken.
bool ParseRegistryView(const char* name, std::optional<RegistryView>& view) {
  if (name == nullptr) view.reset();
  else if (!std::strcmp(name, "32")) view = RegistryView::Bit32;
  else if (!std::strcmp(name, "64")) view = RegistryView::Bit64;
  else return false;
  return true;
}

// The installation from --registry, exported from `view`, or from
// --program-folder and --setup-version. 0, or the exit code after a message.
int ReadInstallation(const char* registryPath, std::optional<RegistryView> view,
                     const char* programFolder, const char* setupVersionText,
                     Installation& installation) {
  // ArgumentProblem has already ruled out a mix of the two sources, so the other two pointers are
  // null in this branch, and both are set when it is not taken.
  if (registryPath) {
    std::string text;
    // Success is 0 throughout these helpers, so a code that is not zero is a failure already
    // reported and goes straight back to the caller.
    if (const int code = ReadInputFile("check", registryPath, kRegistryFile, text)) return code;
    installation = ExportedInstallation(Platform::Default(), text, view);
    return kExitOk;
  }
  // Left without a value on purpose of the parse below: it is read only after ParseSetupVersion
  // has succeeded.
  int32_t setupVersion;
  if (std::string error; !ParseSetupVersion(setupVersionText, setupVersion, error)) {
    PrintError("check", "--setup-version: %s", error);
    // A bad number counts as refused input (65), not as wrong arguments (64), as the help lists
    // it.
    return kExitInput;
  }
  installation = GivenInstallation(programFolder, setupVersion);
  return kExitOk;
}

// What STORAGE names: a folder (`bundle` left empty), the updater's to
// judge, or a bundle (its start in `bundle`, as IsBundleFile takes it).
// Anything else is a wrong path, said as such rather than as the updater's
// missing package: 74 after a message.
int ReadStorageOrBundle(const char* path, std::string& bundle) {
  // Returns with `bundle` still empty, which sends RunCheck to the folder run. A folder without a
  // usable package is no error here: the updater's own run has to give its result for that.
  if (IsFolder(path)) return kExitOk;
  // Has to come before the read, since opening a FIFO that has no writer would block.
  if (const int code = RefuseSpecialFile("check", path)) return code;
  std::string error;
  // Only the start of the file is read, enough to tell what it is; the bundle run is given the
  // path as well as this start.
  if (!ReadFileHead(path, bundle, error)) {
    PrintError("check", "%s", error);
    return kExitIo;
  }
  if (IsBundleFile(path, bundle)) return kExitOk;
  // The length 16 is given to the string so that a zero byte in the magic would not cut it short.
  // A file with fewer than 16 bytes simply compares as unequal. This must be worked out before the
  // clear below, which empties the bytes it looks at.
  const bool package = bundle.compare(0, 16, std::string(kPackageMagic, 16)) == 0;
  // The bytes are no bundle's, so they must not stay in a string whose content means "bundle" to
  // the caller.
  bundle.clear();
  const std::string name(path);
  const size_t slash = name.find_last_of("/\\");
  // Either the content or the file name is enough, so a damaged description and a renamed one both
  // get the hint. Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name,
  // with "." as the folder. For "pkg/a.qdu" the slash is at 3: the name is "a.qdu" and the folder
  // "pkg/".
  if (package || name.substr(slash + 1) == kPackageFileName) {
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    PrintError("check", "%s is a package description file: check takes the storage folder that "
                        "holds it, %s", path, folder);
  } else {
    PrintError("check", "%s is neither a storage folder nor a bundle", path);
  }
  return kExitIo;
}

int RunCheck(int argc, char** argv) {
  const char *registryPath = nullptr, *viewName = nullptr, *programFolder = nullptr,
             *setupVersionText = nullptr, *languageName = nullptr, *updaterName = nullptr,
             *json = nullptr;
  // Each entry ties an option to the pointer that receives its text. A null description marks a
  // switch without a value, as --json is; a pointer left null means that the option was not given.
  const Option options[] = {{"--registry", "a file name", &registryPath},
                            {"--registry-view", "32 or 64", &viewName},
                            {"--program-folder", "a folder", &programFolder},
                            {"--setup-version", "a number", &setupVersionText},
                            {"--lang", "cs or en", &languageName},
                            {"--updater", "x86, x64 or linux", &updaterName},
                            {"--json", nullptr, &json}};
  std::vector<const char*> storage;
  // A value in the returned optional means the command is finished, with that value as its exit
  // code. It can be 0, so the test is for a value being present, not for its being nonzero.
  if (const auto exit = ParseArguments(argc, argv, options, storage, 1, PrintCheckHelp)) return *exit;
  if (const std::string problem =
          ArgumentProblem(storage, registryPath, programFolder, setupVersionText);
      !problem.empty()) {
    return UsageError(argv[0], problem);
  }
  uint16_t language;
  // A null name is accepted by the parser, so the message below never builds a string from a null
  // pointer. The same holds for --updater and --registry-view.
  if (!ParseLanguage(languageName, language)) {
    return UsageError(argv[0],
                      "unknown --lang '" + std::string(languageName) +
                          "' (cs, en, or the updater's cze, eng, ... or a hexadecimal number)");
  }
  UpdaterBuild build;
  if (!ParseUpdaterBuild(updaterName, build)) {
    return UsageError(argv[0], "unknown --updater '" + std::string(updaterName) +
                                   "' (x86, x64 or linux)");
  }
  std::optional<RegistryView> view;
  if (!ParseRegistryView(viewName, view)) {
    return UsageError(argv[0], "unknown --registry-view '" + std::string(viewName) + "' (32 or 64)");
  }
  // The view only says where an export came from, so it has no meaning beside --program-folder.
  // Testing it here ends the argument checks that need no file to be read.
  if (viewName && !registryPath) return UsageError(argv[0], "--registry-view goes with --registry");
  Installation installation;
  // The installation is read before the storage path is looked at, so when both are wrong the
  // installation's error is the one reported.
  if (const int code =
          ReadInstallation(registryPath, view, programFolder, setupVersionText, installation)) {
    return code;
  }
  std::string bundle;
  if (const int code = ReadStorageOrBundle(storage[0], bundle)) return code;
  DryRunReport report;
  // Just one branch runs, so the installation is moved once and must not be used after this point.
  if (bundle.empty()) {
    report = RunDryRun(Platform::Default(), storage[0], std::move(installation), language, build);
  } else if (updaterName) {
    // This is a usage error like the ones above, but it has to wait until the file has been read,
    // because only its content shows that it is a bundle. The raw option text is tested, so an
    // explicit x86 is refused too.
    return UsageError(argv[0], "--updater goes with a storage folder: a bundle carries its own");
  } else if (std::string error; !RunBundleDryRun(Platform::Default(), Extraction::Default(),
                                                 storage[0], bundle, std::move(installation),
                                                 language, report, error)) {
    // The dry run could not be made at all, for example for want of a temporary folder. A refusal
    // by the updater is not this case: it comes back in the report with its own result.
    PrintError("check", "%s", error);
    return kExitIo;
  }
  // A note, not a failure: the run goes on and its result still decides the exit code.
  if (!report.registryNote.empty()) PrintError("check", "%s: %s", registryPath, report.registryNote);
  // Tested before anything is printed, since a bundle with a program out of its role has no result
  // to show; the answer is 65 and no report.
  if (!report.outOfRole.empty()) {
    PrintError("check", "%s: %s; qdbtool bundle makes no such bundle, and no dry run can say "
                        "what it does", storage[0], report.outOfRole);
    return kExitInput;
  }
  // These are warnings only and leave the result as it is, because it is the product's installer
  // that would fail on the parts, not the updater. With --json the names are in the object as
  // well.
  for (const std::string& part : report.missingParts) {
    PrintWarning("check", "the package names \"%s\", which the storage folder lacks", part);
  }
  if (json) PrintObject(report);
  else PrintReport(report);
  // The updater's result is passed on unchanged, so a caller can act on it as on a real run.
  // Check's own failures use 64 and above, as in 64 for wrong arguments and 74 for a path it can't
  // use.
  return report.result;
}

}  // namespace

// The final true sets `offersJson`, which makes this command's errors come as an object too when
// --json is given.
const Command kCheckCommand{"check", kCheckUsage,
    "say what the updater would do with a storage folder",
    RunCheck, true};

}  // namespace qdb::tool
