// qdbtool check: what the updater would do with a storage folder on an
// installation, decided by the updater's own update run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/result_message.h"
#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/dry_run.h"
#include "tools/file_io.h"
#include "tools/json_output.h"
#include "tools/printing.h"

namespace qdb::tool {
namespace {

constexpr char kUsage[] =
    "STORAGE (--registry REG | --program-folder DIR --setup-version N) [--lang cs|en] [--json]";

// The placeholders are filled in order: the usage line, then check's own three exit codes, which
// come from the shared constants. The updater's results above them are written out in the text and
// have to be kept in step by hand.
void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool check %s\n\n"
               "Runs the updater's own update run over the storage folder STORAGE and\n"
               "says what the updater would do there: its result, the exact text and\n"
               "kind of its message box, the versions it compared and the hand-off to\n"
               "the product's setup library (the library's path and the command text\n"
               "of each call). The installation comes from REG, a REGEDIT4 file holding the\n"
               "product key (as the Linux updater reads QDBUPDATE_REGISTRY), or from\n"
               "its program folder and SetupVersion (decimal, or hexadecimal after 0x).\n"
               "--lang chooses the user's language (default: this user's).\n\n"
               "Two things differ from a real run, and the output says so: the check of\n"
               "the updater's own signature is skipped, and pkgrelay.dll is not loaded:\n"
               "its calls are recorded and answered as an installer that succeeds would\n"
               "answer (a library file that does not exist still fails, as it would).\n"
               "Part files that the package names and STORAGE lacks are warned about\n"
               "on stderr: the product's installer would fail on them.\n\n"
               "--json prints one object instead, with these fields:\n"
               "  exit_code        the updater's result, as below\n"
               "  message          the box's text\n"
               "  caption          the box's title\n"
               "  box              \"error\" or \"information\"\n"
               "  own_file_check   \"skipped\"\n"
               "  installer        \"recorded, answered as one that succeeds\"\n"
               "  program_folder   as the installation names it (\"\" for none)\n"
               "  setup_version    SetupVersion (-1 for none):\n"
               "    installed      the installation's\n"
               "    packaged       the package's setup part's\n"
               "  qdb_version      the QDB database's version (-1 for none):\n"
               "    installed      the installation's, from setup.ini\n"
               "    packaged       the package's qdb part's\n"
               "  hand_off         null when the run ended before it, or:\n"
               "    library        the setup library's path\n"
               "    library_found  whether that file exists\n"
               "    calls          one object per call, in order:\n"
               "      entry_point  the entry point called\n"
               "      command      the command text it is given\n"
               "  missing_parts    the names of part files STORAGE lacks\n\n"
               "exit codes: the result the updater would give, or check's own:\n"
               "   0  the update would be installed, or it is already current\n"
               "   2  the package description is missing or damaged\n"
               "   4  the product is not installed\n"
               "   6  the install would fail (no pkgrelay.dll)\n"
               "   8  the package is not newer than what is installed\n"
               "   9  the installed program is not version 4.1\n"
               "  %d  wrong arguments\n"
               "  %d  an unusable --setup-version\n"
               "  %d  the --registry file cannot be read\n",
               kUsage, kExitUsage, kExitInput, kExitIo);
}

// No --lang gives 0, which leaves the choice to the run and so to the user's own language. An
// unknown name returns false with `language` untouched, so the caller must not use it then.
bool ParseLanguage(const char* name, uint16_t& language) {
  if (name == nullptr) language = 0;
  else if (!std::strcmp(name, "cs")) language = kLanguageCzech;
  else if (!std::strcmp(name, "en")) language = kLanguageEnglish;
  else return false;
  return true;
}

// Takes the whole range of a 32-bit value, signed or unsigned, and keeps the bits: "0xFFFFFFFF" is
// read as 4294967295 and stored as -1, the same as "-1". The wider type is what lets both ends be
// compared before the cast.
bool ParseSetupVersion(const char* text, int32_t& version) {
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
  // good number.
  errno = 0;
  const long long value = std::strtoll(text, &end, 0);
  // `end == text` catches text without any digits, the empty string included, and `*end` catches
  // anything left after the number, as in "12x".
  if (errno || end == text || *end || value < INT32_MIN || value > UINT32_MAX) return false;
  version = static_cast<int32_t>(value);
  return true;
}

// Shows the number both ways, since --setup-version may be given in either: 262145 gives "262145
// (0x40001)". A negative one shows its 32-bit pattern, so -2 gives "-2 (0xFFFFFFFE)"; -1 is the
// mark for no version.
std::string SetupVersionText(int32_t version) {
  if (version == -1) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%d (0x%X)", version, static_cast<uint32_t>(version));
  return text;
}

std::string QdbVersionText(int32_t version) {
  return version == -1 ? "none" : DatabaseVersionText(version);
}

void PrintObject(const DryRunReport& report) {
  // Made an array from the start: a default json value is null, and a hand-off without calls would
  // then print null where the help promises a list.
  nlohmann::json calls = nlohmann::json::array();
  for (const RecordedCall& call : report.calls) {
    calls.push_back({{"entry_point", call.entryPoint}, {"command", call.command}});
  }
  // The field names and their meaning are described in PrintHelp, so a change here needs the same
  // change there. An empty library path is the sign that the run ended before the hand-off, and
  // makes the whole hand_off field null instead of an object with empty fields.
  PrintJson({{"exit_code", report.result},
             {"message", report.box.text},
             {"caption", report.box.caption},
             {"box", report.box.style & kMessageIconError ? "error" : "information"},
             {"own_file_check", "skipped"},
             {"installer", "recorded, answered as one that succeeds"},
             {"program_folder", report.programFolder},
             {"setup_version", {{"installed", report.installedSetupVersion},
                               {"packaged", report.packagedSetupVersion}}},
             {"qdb_version", {{"installed", report.installedQdbVersion},
                             {"packaged", report.packagedQdbVersion}}},
             {"hand_off", report.library.empty()
                             ? nlohmann::json(nullptr)
                             : nlohmann::json{{"library", report.library},
                                              {"library_found", report.libraryFound},
                                              {"calls", calls}}},
             {"missing_parts", report.missingParts}});
}

// The same report for a reader. It opens with the two differences from a real run, which
// PrintObject gives as own_file_check and installer, and uses the same sign, an empty library
// path, for a run without a hand-off.
void PrintReport(const DryRunReport& report) {
  Print(stdout, "dry run: the updater's own-file check is skipped; pkgrelay.dll is not loaded,\n"
                "         its calls are answered as by an installer that succeeds\n");
  Print(stdout, "program folder: %s\n",
        report.programFolder.empty() ? "(none)" : report.programFolder.c_str());
  Print(stdout, "setup version: installed %s, packaged %s\n",
        SetupVersionText(report.installedSetupVersion), SetupVersionText(report.packagedSetupVersion));
  Print(stdout, "qdb version: installed %s, packaged %s\n",
        QdbVersionText(report.installedQdbVersion), QdbVersionText(report.packagedQdbVersion));
  if (report.library.empty()) {
    Print(stdout, "hand-off: none\n");
  } else {
    // The path is shown even when the file does not exist, with a note, because a real run would
    // fail at loading it.
    Print(stdout, "hand-off: %s%s\n", report.library,
          report.libraryFound ? "" : " (no such file: the load fails)");
    for (const RecordedCall& call : report.calls) {
      Print(stdout, "  %s \"%s\"\n", call.entryPoint, call.command);
    }
  }
  Print(stdout, "result: %d\n", report.result);
  // A run may end without a box, and then the result line is the last one.
  if (report.box.shown) {
    Print(stdout, "box: %s, caption \"%s\"\n%s\n",
          report.box.style & kMessageIconError ? "error" : "information", report.box.caption,
          Verbatim{report.box.text});
  }
}

// Turns either description of an installation into one registry tree, runs the updater over it and
// prints what came of it. Argument and file errors return check's own exit codes before the run;
// after it, the updater's result is the exit code.
int RunCheck(int argc, char** argv) {
  const char *registryPath = nullptr, *programFolder = nullptr, *setupVersionText = nullptr,
             *languageName = nullptr, *json = nullptr;
  const Option options[] = {{"--registry", "a file name", &registryPath},
                            {"--program-folder", "a folder", &programFolder},
                            {"--setup-version", "a number", &setupVersionText},
                            {"--lang", "cs or en", &languageName},
                            {"--json", nullptr, &json}};
  std::vector<const char*> storage;
  // At most one positional is allowed, the storage folder; that there is one at all is checked
  // below. Help and refused arguments end the command here.
  if (const auto exit = ParseArguments(argc, argv, options, storage, 1, PrintHelp)) return *exit;
  uint16_t language;
  // True only when both halves are given, as neither describes an installation alone.
  const bool byFolder = programFolder && setupVersionText;
  // Exactly one description must be given. The comparison refuses none (false == false) and both
  // (true == true), and also a folder without a version. The last test is for what passes it:
  // --registry together with just one of the other two. ParseLanguage runs here as well, so
  // `language` is set whenever the command goes on.
  if (storage.empty() || !ParseLanguage(languageName, language) ||
      (registryPath != nullptr) == byFolder || (!byFolder && (programFolder || setupVersionText))) {
    return UsageError(PrintHelp);
  }
  RegistryTree registry;
  if (registryPath) {
    std::string text, error;
    if (!ReadFileBytes(registryPath, text, error)) {
      PrintError("check", "%s", error);
      return kExitIo;
    }
    registry = ParseRegistryFile(text);
  } else {
    int32_t setupVersion;
    if (!ParseSetupVersion(setupVersionText, setupVersion)) {
      PrintError("check", "--setup-version %s is not a number", setupVersionText);
      return kExitInput;
    }
    // Builds the tree a REG file would have given, so the run below does not depend on which way
    // the installation was described.
    registry = InstallationRegistry(programFolder, setupVersion);
  }
  const DryRunReport report = RunDryRun(Platform::Default(), storage[0], registry, language);
  // Missing parts only cause warnings and do not change the exit code. They go to stderr, which
  // keeps stdout a single object under --json.
  for (const std::string& part : report.missingParts) {
    PrintWarning("check", "the package names \"%s\", which the storage folder lacks", part);
  }
  if (json) PrintObject(report);
  else PrintReport(report);
  return report.result;
}

// RunCheck is not called by name anywhere here; it is reached through the pointer registered under
// "check". The usage text is the one PrintHelp shows, so the two cannot differ.
const CommandRegistration kCheck({"check", kUsage,
                                  "say what the updater would do with a storage folder",
                                  RunCheck, true});

}  // namespace
}  // namespace qdb::tool
