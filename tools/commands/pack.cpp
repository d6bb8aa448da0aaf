// qdbtool pack: build a package description file from parts.
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "package/part_records.h"
#include "tools/arguments.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "platform/file_identity.h"
#include "tools/file_io.h"
#include "tools/package_parts.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

constexpr char kPackUsage[] =
    "[-o FILE] [--strict] TYPE:NAME:VERSION... | [-o FILE] [--strict] --manifest FILE";

void PrintPackHelp(FILE* out) {
  // The text has one placeholder, for the usage string; PrintExitCodes adds the exit codes after
  // it.
  std::fprintf(out,
               "usage: qdbtool pack %s\n\n"
               "Writes a package description file (default \"prod-kx_pro.qdu\") that\n"
               "describes the given parts. TYPE is program, qdb, news or setup. VERSION\n"
               "is written as inspect and check show it, or in hexadecimal after 0x: for\n"
               "a qdb, program or news part 0313-00, or bare hexadecimal (031300); for a\n"
               "setup part its build number in decimal, as the updater shows it (263 for\n"
               "4.1.263). A setup version that could be read two ways is refused: one\n"
               "with a leading zero, hexadecimal digits without 0x, or bare digits below\n"
               "259, Zevra 4.1's first setup version, that are 259 or more in hexadecimal\n"
               "(107: write 263 or 0x107). A manifest holds one \"TYPE NAME VERSION\" per\n"
               "line; '#' starts a comment. NAME is the part's file in the storage\n"
               "folder, beside FILE.\n\n"
               "Two parts of one type are refused: the updater would keep only the\n"
               "last. A package without a setup part, or with one below 259 (the updater\n"
               "ends every run on it with 8), and a NAME with no file of that name beside\n"
               "FILE are warned about on stderr, and refused with --strict. FILE is\n"
               "written whole or not at all.\n\n",
               kPackUsage);
  PrintExitCodes(out);
}

// Parts from the arguments; 0, or the exit code.
int CollectParts(const std::vector<const char*>& specs, const char* manifest,
                 std::vector<PackagePart>& parts) {
  std::string error;
  // The parts come from one source only: RunPack refuses a manifest together with arguments, so
  // after a manifest the loop below has nothing to do. On a failure the vector may hold the parts
  // read so far, and the caller must drop it.
  if (manifest != nullptr) {
    std::string text;
    if (const int code = ReadInputFile("pack", manifest, kManifestFile, text)) return code;
    if (!ParseManifest(text, parts, error)) {
      PrintError("pack", "%s: %s", manifest, error);
      return kExitInput;
    }
  }
  for (const char* spec : specs) {
    PackagePart part;
    // The first part that cannot be parsed ends the command, so later mistakes show only on the
    // next run.
    if (!ParsePartSpec(spec, part, error)) {
      PrintError("pack", "%s", error);
      return kExitInput;
    }
    parts.push_back(part);
  }
  return 0;
}

// The input that `output` is the same file as, whatever its name there (a
// link, "..", another case): writing would destroy it. "" when none.
std::string InputAt(const char* output, const char* manifest, const std::vector<PackagePart>& parts) {
  // The manifest is compared under its own path, the parts' files under the folder of the output,
  // where the package expects them.
  if (manifest && SameFile(output, manifest)) return "the manifest " + std::string(manifest);
  const std::string name(output);
  // With "out/a.qdu" the last separator is at 3, so the folder is the first 4 characters, "out/".
  // Without a separator find_last_of gives npos, and adding 1 wraps it to 0, which leaves an empty
  // folder and the bare part name.
  const std::string folder = name.substr(0, name.find_last_of("/\\") + 1);
  for (const PackagePart& part : parts) {
    if (SameFile(output, (folder + part.name).c_str())) {
      return "the " + std::string(PartTypeName(static_cast<int32_t>(part.type))) + " part's file " +
             part.name;
    }
  }
  return "";
}

// Checks everything and builds the package in memory before it touches the output, so each refusal
// leaves an existing file there as it was.
int RunPack(int argc, char** argv) {
  // Stays in force unless -o replaces the pointer.
  const char* output = "prod-kx_pro.qdu";
  const char* manifest = nullptr;
  const char* strict = nullptr;
  const Option options[] = {{"-o", "a file name", &output},
                            {"--manifest", "a file name", &manifest},
                            {"--strict", nullptr, &strict}};
  std::vector<const char*> specs;
  if (const auto exit = ParseArguments(argc, argv, options, specs, kAnyNumber, PrintPackHelp)) {
    return *exit;
  }
  // This test and the next leave exactly one source of parts, which CollectParts relies on.
  if (manifest && !specs.empty()) {
    return UsageError(argv[0], "parts come from TYPE:NAME:VERSION arguments or from --manifest, not both");
  }
  if (!manifest && specs.empty()) {
    return UsageError(argv[0], "no parts: give TYPE:NAME:VERSION... or --manifest FILE");
  }
  std::vector<PackagePart> parts;
  if (const int code = CollectParts(specs, manifest, parts)) return code;
  // Refused with or without --strict, and before the write, which would replace the input with the
  // package.
  if (const std::string input = InputAt(output, manifest, parts); !input.empty()) {
    PrintError("pack", "%s is %s: writing it would destroy it", output, input);
    return kExitInput;
  }
  // The output's path goes along because the parts' files are looked for beside it.
  const PartFindings findings = CheckParts(parts, output);
  // All findings are printed before the command decides, so one run shows every one of them. With
  // --strict a warning is printed as an error, to match the refusal that follows.
  for (const std::string& warning : findings.warnings) {
    if (strict) PrintError("pack", "%s", warning);
    else PrintWarning("pack", "%s", warning);
  }
  for (const std::string& error : findings.errors) PrintError("pack", "%s", error);
  if (!findings.errors.empty() || (strict && !findings.warnings.empty())) return kExitInput;
  std::vector<uint8_t> container;
  if (!BuildPackageContainer(BuildDescriptionData(parts), container)) {
    PrintError("pack", "the description is too large");
    return kExitInput;
  }
  // The view does not own its bytes: container must stay alive and unchanged until the write has
  // returned.
  const std::string_view bytes(reinterpret_cast<const char*>(container.data()), container.size());
  if (std::string error; !WriteFileAtomically(output, bytes, error)) {
    PrintError("pack", "%s", error);
    return kExitIo;
  }
  Print(stdout, "%s: %zu parts, %zu bytes\n", output, parts.size(), container.size());
  return kExitOk;
}

}  // namespace

// Without a value for offersJson the command counts as one that takes no --json, as its options
// above have none.
const Command kPackCommand{"pack", kPackUsage, "build a package description file", RunPack};

}  // namespace qdb::tool
