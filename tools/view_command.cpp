// qdbtool's view of a file: what a package description holds and what the
// updater makes of it, or, for an updater's own file, the key built into it
// and whether it accepts itself.
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "platform/platform.h"
#include "tools/arguments.h"
#include "tools/bundle_file.h"
#include "tools/bundle_report.h"
#include "tools/command.h"
#include "tools/file_io.h"
#include "tools/json_output.h"
#include "tools/package_dump.h"
#include "tools/package_listing.h"
#include "tools/program_report.h"

namespace qdb::tool {
namespace {

// The help text and the command's registration both use this string, so the two show the same
// argument line.
constexpr char kUsage[] = "[--json] FILE";

// The arguments after the format fill its placeholders in order: kUsage for the %s, then
// kExitUsage, kExitInput, kExitOsError and kExitIo for the four %d. Codes 0 and 1 are written out
// in the text. A changed or moved exit-code line needs the same change in the argument list.
void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool inspect %s\n\n"
               "For a package description file: its header and chunks, then what the\n"
               "updater stores for the qdb and setup parts, or why it refuses the file.\n\n"
               "For a program (an updater of any build: Linux ELF, Windows x64 or x86):\n"
               "its format, the Windows version resource, the SHA-256 fingerprint of the\n"
               "public key built into it (as `openssl pkey -pubin -outform DER | sha256sum`\n"
               "gives it), its trailer and signed length, and whether it accepts its own\n"
               "file under that key: the check the updater makes at every start. The key\n"
               "is looked for only in the signed part of a signed file.\n\n"
               "For a bundle (made by qdbtool bundle): the stub's key and trailer, the\n"
               "entries (name, method, size), the stub's check of its own file and of\n"
               "its payload, judged as the stub judges them before it writes a byte, and\n"
               "the embedded updater as for an updater, read from the entries extracted\n"
               "into a private temporary folder that is removed afterwards.\n\n"
               "--json prints one object instead. A package: file, kind \"package\", size,\n"
               "magic_ok, unpacked_size, packed_size, parts [{type, name, version}], records\n"
               "{qdb, setup: {name, version}} (what the updater stores; version -1 for\n"
               "none) and refused (null, or {reason, offset, in_data}). A program: file,\n"
               "kind \"program\", format, size, version_resource (null, or {file_version,\n"
               "product_version, strings}), built_in_key (the fingerprint, or null),\n"
               "trailer (null, or {kind, signed_length}), self_check (\"valid\" or the\n"
               "reason for the refusal) and accepts_itself. A bundle: file, kind \"bundle\",\n"
               "format, size, built_in_key, trailer, entries [{name, method, stored_size,\n"
               "original_size}], payload (\"valid\" or the reason), self_check, updater\n"
               "(the program object of entry 0, or null) and accepts_itself.\n\n"
               "exit codes:\n"
               "   0  a package the updater accepts; an updater that accepts itself; a\n"
               "      bundle that accepts itself and carries such an updater\n"
               "   1  an updater or a bundle without a signature trailer (unsigned)\n"
               "  %d  wrong arguments\n"
               "  %d  a package the updater refuses; an updater or a bundle that would\n"
               "      refuse itself, or a program with no built-in key\n"
               "  %d  out of memory\n"
               "  %d  FILE cannot be read\n",
               kUsage, kExitUsage, kExitInput, kExitOsError, kExitIo);
}

// Reads four bytes, lowest first: 01 02 00 00 gives 0x201. There is no bounds check here, so the
// caller must make sure that at + 4 does not pass the end of the file. The top byte is widened to
// unsigned before its shift, because 0x80 or more would not fit a signed int there.
uint32_t LoadUInt32(const std::string& file, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(file.data() + at);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The value is computed before the call even when it is not present, so callers must guard the
// load itself with the same size test.
nlohmann::json OrNull(bool present, uint32_t value) {
  return present ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Combines three separate readings: header fields straight from the bytes, parts from
// LoadPackageFile, and the verdict from ReadPackageDescription. Only the verdict sets the exit
// code, so a refused package can still list its parts.
int PrintPackageObject(const char* path, const std::string& file) {
  // A file under 16 bytes simply compares unequal to the magic. The size at offset 16 needs 20
  // bytes and the one at offset 20 needs 24; a 22-byte file thus shows the first and null for the
  // second.
  nlohmann::json object = {
      {"file", path},
      {"kind", "package"},
      {"size", file.size()},
      {"magic_ok", file.compare(0, 16, std::string(kPackageMagic, 16)) == 0},
      {"unpacked_size", OrNull(file.size() >= 20, file.size() >= 20 ? LoadUInt32(file, 16) : 0)},
      {"packed_size", OrNull(file.size() >= 24, file.size() >= 24 ? LoadUInt32(file, 20) : 0)}};
  // Made an array at once, so that a file with no parts prints [] and not null.
  nlohmann::json parts = nlohmann::json::array();
  PackageData data;
  // A failed load is no error at this point: the list stays empty and the verdict below is still
  // sought.
  if (LoadPackageFile(Platform::Default(), path, data)) {
    for (const NamedPart& part : ListNamedParts(data.bytes.get(), data.size)) {
      parts.push_back({{"type", part.type}, {"name", part.name}, {"version", part.version}});
    }
  }
  object["parts"] = parts;
  PartRecordTable table;
  PackageFault fault;
  const bool refused = ReadPackageDescription(Platform::Default(), path, table, &fault) != 0;
  // The fault is read only after a refusal; an accepted file gets null.
  object["refused"] = refused ? nlohmann::json{{"reason", fault.reason},
                                               {"offset", fault.offset},
                                               {"in_data", fault.inData}}
                              : nlohmann::json(nullptr);
  object["records"] = nlohmann::json::object();
  // Pointers let the loop visit the table's own records without copying them. Both are written
  // even for a refused file, unlike in the text output.
  for (PartRecord* record : {&table.qdb(), &table.setup()}) {
    object["records"][PartTypeName(static_cast<int32_t>(record->type))] = {
        {"name", record->packagedName}, {"version", record->packagedVersion}};
  }
  PrintJson(object);
  return refused ? kExitInput : kExitOk;
}

// The text form prints the header and chunks before asking for the verdict, so a refused file
// still shows what could be read of it.
int PrintPackage(const char* path, const std::string& file) {
  PrintContainerHeader(stdout, file);
  // The updater's own reader decides, through the same file calls.
  PackageData data;
  if (LoadPackageFile(Platform::Default(), path, data)) PrintChunks(stdout, data.bytes.get(), data.size);
  PartRecordTable table;
  PackageFault fault;
  // A nonzero result is a refusal: the fault takes the place of the records and the command ends
  // with kExitInput.
  if (ReadPackageDescription(Platform::Default(), path, table, &fault) != 0) {
    PrintFault(stdout, fault);
    return kExitInput;
  }
  PrintRecords(stdout, table);
  return kExitOk;
}

// Checks the arguments, reads the whole file once, then picks the report by the file's content.
// The package reports also get the path, since the updater's reader opens the file by name.
int RunInspect(int argc, char** argv) {
  const char* json = nullptr;
  // Only whether this pointer is still null matters later: it serves as the JSON flag.
  const Option options[] = {{"--json", nullptr, &json}};
  std::vector<const char*> files;
  // A value returned here is an exit code that ends the command; an empty optional means carry on.
  if (const auto exit = ParseArguments(argc, argv, options, files, 1, PrintHelp)) return *exit;
  // Must come before files[0] is read, which needs at least one entry.
  if (files.empty()) return UsageError(argv[0], "no FILE to inspect", PrintHelp);
  const char* path = files[0];
  std::string file;
  // The message goes to stderr, so with --json no stray text mixes with the object on stdout.
  if (std::string error; !ReadFileBytes(path, file, error)) {
    std::fprintf(stderr, "qdbtool inspect: %s\n", error.c_str());
    return kExitIo;
  }
  // The order decides: a file that both tests accept is reported as a bundle. Whatever neither
  // accepts is treated as a package description, and that reader judges it.
  if (IsBundleFile(path, file)) return ReportBundle(path, file, json != nullptr);
  if (IsProgramFile(file)) return ReportProgram(path, file, json != nullptr);
  return json ? PrintPackageObject(path, file) : PrintPackage(path, file);
}

// Built during static initialisation, this object ties the name "inspect" to RunInspect; nothing
// else in the namespace refers to the function.
const CommandRegistration kInspect(
    {"inspect", kUsage,
     "show a package description file, or an updater's key and own-file check", RunInspect});

}  // namespace
}  // namespace qdb::tool
