// qdbtool's view of a file: what a package description holds and what the
// updater makes of it, or, for an updater's own file, the key built into it
// and whether it accepts itself.
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "platform/platform.h"
#include "stream/little_endian.h"
#include "tools/arguments.h"
#include "bundle/bundle_file.h"
#include "tools/reporting/bundle_report.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/reporting/json_output.h"
#include "tools/reporting/package_report.h"
#include "package/package_listing.h"
#include "tools/reporting/printing.h"
#include "tools/reporting/program_report.h"
#include "tools/reporting/version_text.h"

namespace qdb::tool {
namespace {

// One string serves both the usage line of the help and the command's table entry, so the two
// cannot drift apart.
constexpr char kInspectUsage[] = "[--json] FILE";

// The arguments after the text fill its placeholders in order: the usage string, then the codes
// for wrong arguments, refused input, out of memory and an unreadable file. Codes 0 and 1 are
// written out in the text itself. The text is a printf format, so a literal percent sign added to
// it would have to be doubled.
void PrintInspectHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool inspect %s\n\n"
               "For a package description file: its header and chunks, then what the\n"
               "updater stores for the qdb database and the setup program, or why it\n"
               "refuses the file. A version shows as every command shows it (the setup\n"
               "program's as its decimal build number, 263; the others' as 0313-00), then\n"
               "as the stored value in hexadecimal.\n\n"
               "For a program (an updater of any build: Linux ELF, Windows x64 or x86):\n"
               "its format, the Windows version resource, the SHA-256 fingerprint of the\n"
               "public key built into it (as `openssl pkey -pubin -outform DER | sha256sum`\n"
               "gives it), its trailer and signed length, and whether it accepts its own\n"
               "file under that key: the check the updater makes at every start. The key\n"
               "is looked for only in the signed bytes of a signed file.\n\n"
               "For a bundle (made by qdbtool bundle): the stub's key and trailer, the\n"
               "entries (name, method, size), the stub's check of its own file and of\n"
               "its payload, judged as the stub judges them before it writes a byte, and\n"
               "the embedded updater as for an updater, read from the entries extracted\n"
               "into a private temporary folder. As the stub does, inspect extracts only\n"
               "a bundle whose signature the stub accepts: of an unsigned one nothing is\n"
               "written. The folder goes on every way out, an interruption (Ctrl-C,\n"
               "SIGTERM, a closed console) included, which then ends inspect.\n\n"
               "--json prints one object instead. For a package description file:\n"
               "  exit_code        as below\n"
               "  file             FILE\n"
               "  kind             \"package\"\n"
               "  size             the file's size\n"
               "  magic_ok         whether it starts with the package magic\n"
               "  unpacked_size    the header's (null when the file is too short)\n"
               "  packed_size      the header's (null when the file is too short)\n"
               "  components       one object per component that names its file, in order:\n"
               "    type           its type, as stored\n"
               "    name           its file's name, as stored\n"
               "    version        its stored version (-1 when absent)\n"
               "    version_shown  as the text shows it: 263 for the setup program,\n"
               "                   0313-00 for the others, none when absent\n"
               "  records          what the updater stores:\n"
               "    qdb            for the qdb database:\n"
               "      name         its file (\"\" for none)\n"
               "      version      its version (-1 for none)\n"
               "      version_shown  as the text shows it\n"
               "    setup          for the setup program:\n"
               "      name\n"
               "      version\n"
               "      version_shown\n"
               "  refused          null, or why the updater refuses the file:\n"
               "    reason         the format error\n"
               "    offset         where it is\n"
               "    in_data        true in the description data, false in the file\n"
               "For a program:\n"
               "  exit_code        as below\n"
               "  file             FILE\n"
               "  kind             \"program\"\n"
               "  format           as the text output names it\n"
               "  size             the file's size\n"
               "  version_resource  null, or:\n"
               "    file_version     from VS_FIXEDFILEINFO\n"
               "    product_version  from VS_FIXEDFILEINFO\n"
               "    strings          one object per string, in file order:\n"
               "      name           the string's name\n"
               "      value          its value\n"
               "  built_in_key     the key's fingerprint, or null\n"
               "  trailer          null, or:\n"
               "    kind           TextDsa, BinaryDsa or TextMd5\n"
               "    signed_length  the length it covers\n"
               "  self_check       \"valid\", or the reason for the refusal\n"
               "  accepts_itself   whether the updater accepts its own file\n"
               "For a bundle:\n"
               "  exit_code        as below\n"
               "  file             FILE\n"
               "  kind             \"bundle\"\n"
               "  format           the stub's, as for a program\n"
               "  size             the file's size\n"
               "  built_in_key     the stub's key's fingerprint, or null\n"
               "  trailer          null, or {kind, signed_length} as for a program\n"
               "  entries          one object per entry, in order:\n"
               "    name           the file's name\n"
               "    method         \"stored\" or \"deflated\"\n"
               "    stored_size    its bytes in the bundle\n"
               "    original_size  its bytes extracted\n"
               "  payload          \"valid\", or why the stub refuses it\n"
               "  self_check       \"valid\", or why the stub would refuse the bundle\n"
               "  updater          entry 0 as a program object (above), or null\n"
               "  accepts_itself   whether the stub accepts its file and its updater itself\n\n"
               "exit codes:\n"
               "   0  a package the updater accepts; an updater that accepts itself; a\n"
               "      bundle that accepts itself and carries such an updater\n"
               "   1  an updater or a bundle without a signature trailer (unsigned)\n"
               "  %d  wrong arguments\n"
               "  %d  a package the updater refuses; an updater or a bundle that would\n"
               "      refuse itself, or a program with no built-in key; a bundle's stub\n"
               "      on its own; a bundle with no stub in front of its payload, or with\n"
               "      a stub or a bundle as its updater\n"
               "  %d  out of memory\n"
               "  %d  FILE cannot be read\n",
               kInspectUsage, kExitUsage, kExitInput, kExitOsError, kExitIo);
}

// Does no bounds check: the caller must know that the file holds at least at + 4 bytes.
uint32_t UInt32At(const std::string& file, size_t at) {
  return LoadLe32(reinterpret_cast<const uint8_t*>(file.data() + at));
}

// The value is computed before the call even when present is false, so a caller that reads it from
// the file must guard that read itself as well.
nlohmann::json OrNull(bool present, uint32_t value) {
  return present ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Gathers one object from three sources: the header fields from the bytes already in memory, the
// components from LoadPackageFile, and the refusal and records from the updater's reader, which
// works from the path again. A refused file still gets a whole object, with the refusal as a
// member of it.
int PrintPackageObject(const char* path, const std::string& file) {
  // Each inner pair that starts with a string becomes a member of the object. The magic fills
  // bytes 0 to 15 and the two sizes follow at 16 and 20, so a file of 22 bytes shows its unpacked
  // size but null for the packed one. A file shorter than 16 bytes does not upset compare, which
  // takes the bytes there are and finds them unequal.
  nlohmann::json object = {
      {"file", path},
      {"kind", "package"},
      {"size", file.size()},
      {"magic_ok", file.compare(0, 16, std::string(kPackageMagic, 16)) == 0},
      {"unpacked_size", OrNull(file.size() >= 20, file.size() >= 20 ? UInt32At(file, 16) : 0)},
      {"packed_size", OrNull(file.size() >= 24, file.size() >= 24 ? UInt32At(file, 20) : 0)}};
  // Made an array from the start: a default json value is null, so without this a file with no
  // components would show null instead of an empty list.
  nlohmann::json components = nlohmann::json::array();
  PackageData data;
  // A failed load only leaves the list empty. Whether and why the file is refused is settled
  // separately, by ReadPackageDescription below.
  if (LoadPackageFile(Platform::Default(), path, data)) {
    for (const NamedPart& part : ListNamedParts(data.bytes.get(), data.size)) {
      // The type goes out as the text stored in the file. It is turned into a part type only to
      // choose how the version is shown.
      components.push_back({{"type", part.type},
                            {"name", part.name},
                            {"version", part.version},
                            {"version_shown",
                             PartVersionShown(PartTypeFromName(part.type.c_str()), part.version)}});
    }
  }
  object["components"] = components;
  PartRecordTable table;
  PackageFault fault;
  const bool refused = ReadPackageDescription(Platform::Default(), path, table, &fault) != 0;
  // Both branches must be json for the conditional to have one type, which is why the null is
  // wrapped and not written bare.
  object["refused"] = refused ? nlohmann::json{{"reason", fault.reason},
                                               {"offset", fault.offset},
                                               {"in_data", fault.inData}}
                              : nlohmann::json(nullptr);
  object["records"] = nlohmann::json::object();
  // Runs for a refused file too, with whatever the table holds after that read, so a consumer has
  // to look at "refused" before relying on the records. The text output leaves them out in that
  // case. The keys are the type names of the two records.
  for (PartRecord* record : {&table.qdb(), &table.setup()}) {
    object["records"][PartTypeName(static_cast<int32_t>(record->type))] = {
        {"name", record->packagedName},
        {"version", record->packagedVersion},
        {"version_shown", PartVersionShown(record->type, record->packagedVersion)}};
  }
  // The object and the process result take their code from this one variable, so they cannot
  // disagree.
  const int exitCode = refused ? kExitInput : kExitOk;
  object["exit_code"] = exitCode;
  PrintJson(object);
  return exitCode;
}

// Prints as it goes: for a refused file the header, and the chunks if the file could be loaded,
// stand before the fault. All of it goes to stdout, the fault included, and only the exit code
// sets a refusal apart for a script.
int PrintPackage(const char* path, const std::string& file) {
  PrintContainerHeader(stdout, file);
  // The updater's own reader decides, through the same file calls.
  PackageData data;
  // A failed load skips the chunk list without a message and without ending the command; the
  // verdict is left to ReadPackageDescription.
  if (LoadPackageFile(Platform::Default(), path, data)) PrintChunks(stdout, data.bytes.get(), data.size);
  PartRecordTable table;
  PackageFault fault;
  // Any result but 0 is a refusal. Returning here keeps the records of a refused file from being
  // printed as if the updater would store them.
  if (ReadPackageDescription(Platform::Default(), path, table, &fault) != 0) {
    PrintFault(stdout, fault);
    return kExitInput;
  }
  PrintRecords(stdout, table);
  return kExitOk;
}

// Settles the kind by elimination: a bundle, then a program, and whatever is neither is taken for
// a package description. A file of some unrelated kind therefore goes to the package reader for
// its verdict.
int RunInspect(int argc, char** argv) {
  const char* json = nullptr;
  // No value is described for --json, so it is a bare flag: the pointer stays null unless the
  // option was given, and is tested only for that.
  const Option options[] = {{"--json", nullptr, &json}};
  std::vector<const char*> files;
  // A result that holds a value ends the command with that exit code. The 1 is the limit on file
  // arguments; having none at all is not caught here, hence the next check, which files[0] depends
  // on.
  if (const auto exit = ParseArguments(argc, argv, options, files, 1, PrintInspectHelp)) return *exit;
  if (files.empty()) return UsageError(argv[0], "no FILE to inspect");
  const char* path = files[0];
  // A bundle is read a piece at a time, whatever its entries' size; an
  // updater or a package description is read whole.
  std::string file, error;
  if (!ReadFileHead(path, file, error)) {
    PrintError("inspect", "%s", error);
    return kExitIo;
  }
  // Asked before the rest of the file is read, so that a large bundle is never held whole in
  // memory. It also has to come before the program test, since a bundle has a program of its own,
  // the stub, in front of its payload.
  if (IsBundleFile(path, file)) return ReportBundle(path, file, json != nullptr);
  if (!ReadFileBytes(path, file, error)) {
    PrintError("inspect", "%s", error);
    return kExitIo;
  }
  if (IsProgramFile(file)) return ReportProgram(path, file, json != nullptr);
  return json ? PrintPackageObject(path, file) : PrintPackage(path, file);
}

}  // namespace

// The values follow the order of Command's fields; the last is offersJson and must stay in step
// with the --json option that RunInspect takes. The extern declaration in commands.h gives this
// constant external linkage, which a const at namespace scope would otherwise lack.
const Command kInspectCommand{"inspect", kInspectUsage,
    "show a package description file, or an updater's key and own-file check", RunInspect,
    true};

}  // namespace qdb::tool
