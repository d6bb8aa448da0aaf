// qdbtool bundle: the one file users download. The stub program, then the
// signed updater and the storage folder's files as its payload.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "bundle/payload_writer.h"
#include "bundle/program_role.h"
#include "platform/file_identity.h"
#include "updater/result_message.h"
#include "signature/pe_image.h"
#include "stream/byte_stream.h"
#include "tools/arguments.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/reporting/printing.h"
#include "tools/reporting/program_report.h"
#include "tools/storage_folder.h"

namespace qdb::tool {
namespace {

constexpr char kBundleUsage[] =
    "--updater UPDATER [--stub STUB] [-o FILE] [--force]\n"
    "           [--dereference] STORAGE";

void PrintBundleHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool bundle %s\n\n"
               "Writes the file users download and run: the stub program STUB, then as\n"
               "its payload the signed updater UPDATER and the storage folder STORAGE\n"
               "(its package description \"prod-kx_pro.qdu\" and every part file it\n"
               "names). The stub checks the whole file's signature, extracts the\n"
               "payload into a new private folder, runs the updater there with\n"
               "/sfxstorage and exits with its result.\n\n"
               "UPDATER must accept its own file (qdbtool inspect says self-check: valid);\n"
               "an unsigned one is refused. STUB defaults to qdbsfx.exe beside a Windows\n"
               "updater (qdbsfx beside a Linux one) and must be built for the updater's\n"
               "machine with the same built-in key. Each is told by what it is, not by its\n"
               "name: a bundle or a stub as UPDATER, and a bundle or any program without\n"
               "the mark every stub carries as STUB, are refused. STORAGE is checked as\n"
               "`qdbtool pack --strict` checks a package, and the updater must accept its\n"
               "description: a part file that is missing, or a folder, FIFO or device,\n"
               "is refused, and so is a symbolic link unless --dereference is given,\n"
               "which takes the file it points to, and a part name that not every stub\n"
               "can create: more than 133 bytes, or anything but printable ASCII (Windows\n"
               "may take two such names for one). Every other name in STORAGE is left out\n"
               "of the bundle and named on stderr. A file that changes while it is read\n"
               "is refused.\n\n"
               "FILE defaults to qdb-update-VERSION-BUILD.exe in the current folder,\n"
               "VERSION being the packaged database version and BUILD the updater's, x86\n"
               "or x64 (qdb-update-VERSION-linux for a Linux bundle). It must not exist\n"
               "yet unless --force is given, and it is never one of the inputs. It is\n"
               "written whole or not at all, and on Linux executable.\n\n"
               "The x86 updater serves the usual 32-bit installation of the product; a\n"
               "bundle of the x64 updater serves 64-bit installations only, and bundle\n"
               "says so on stderr.\n\n"
               "The bundle is then signed as a whole, like the updater: first\n"
               "`qdbtool sign --kind binary`, then Authenticode.\n\n",
               kBundleUsage);
  PrintExitCodes(out);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// 0 when the updater accepts its own file, else the exit code after a message.
int CheckUpdater(const char* path, const std::string& file, ProgramReport& report) {
  report = ExamineProgram(path, file);
  if (report.format.empty()) {
    PrintError("bundle", "%s is not a program", path);
    return kExitInput;
  }
  if (!report.notAnUpdater.empty()) {
    PrintError("bundle", "the updater %s is %s", path, report.notAnUpdater);
    return kExitInput;
  }
  if (report.exitCode() == 1) {
    PrintError("bundle",
                 "%s is not signed: sign it first with `qdbtool sign --kind "
                 "binary`; the bundle carries the updater as it is, and the updater checks itself",
                 path);
    return kExitInput;
  }
  if (report.exitCode() != kExitOk) {
    PrintError("bundle", "%s would refuse itself: %s", path,
                 report.refusal().c_str());
    return kExitInput;
  }
  return kExitOk;
}

// 0 when the stub runs where the updater runs and checks the bundle under the
// updater's key, else the exit code after a message.
int CheckStub(const char* path, std::string& stub, const std::string& updater,
              const ProgramReport& updaterReport) {
  const std::string problem = ProgramFormat(stub).empty() ? "" : NotAStub(path, stub);
  if (!problem.empty()) {
    PrintError("bundle", "the stub %s is %s", path, problem);
    return kExitInput;
  }
  if (ProgramMachine(stub) != ProgramMachine(updater)) {
    PrintError("bundle", "the stub %s is %s, the updater %s", path,
                 ProgramFormat(stub).empty() ? "not a program" : ProgramMachine(stub).c_str(),
                 ProgramMachine(updater).c_str());
    return kExitInput;
  }
  // The bundle is signed as a whole; a stub's own certificate table would
  // sit in its middle, where no signer puts one.
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(stub.data()), static_cast<uint32_t>(stub.size()));
  PeSignatureFields fields;
  if (ReadPeSignatureFields(stream, &fields) && fields.tableSize != 0) {
    PrintError("bundle",
                 "the stub %s carries an Authenticode signature: take it as "
                 "built, and sign the bundle",
                 path);
    return kExitInput;
  }
  DsaKeyBytes key;
  if (FindBuiltInKey(stub, key) != KeySearch::Found ||
      KeyFingerprint(key.view()) != updaterReport.fingerprint) {
    PrintError("bundle",
                 "the stub %s does not carry the updater's built-in key: the "
                 "bundle, signed with the updater's key, would refuse itself",
                 path);
    return kExitInput;
  }
  return kExitOk;
}

// The bundle's default name, which says the database version and the
// updater's build: an x86 and an x64 bundle of one release never share it.
// "" for another build.
std::string DefaultName(PackageVersion qdbVersion, const std::string& updaterFormat) {
  const std::string stem = "qdb-update-" + DatabaseVersionText(qdbVersion);
  if (updaterFormat == "ELF") return stem + "-linux";
  if (updaterFormat == "PE32 x86") return stem + "-x86.exe";
  if (updaterFormat == "PE32+ x64") return stem + "-x64.exe";
  return "";
}

// 0 when `output` may be written: it is none of the inputs, whatever its
// name there (the updater first among `read`, then the storage folder's
// files), and it does not exist unless `force`. Else 65 after a message.
int CheckOutput(const std::string& output, const std::vector<StorageFile>& read,
                const std::string& stub, bool force) {
  std::string input;
  if (SameFile(output.c_str(), stub.c_str())) input = "the stub";
  for (size_t i = 0; i < read.size() && input.empty(); ++i) {
    if (!SameFile(output.c_str(), read[i].path.c_str())) continue;
    input = i == 0 ? "the updater" : "the storage folder's " + read[i].name;
  }
  if (!input.empty()) {
    PrintError("bundle", "%s is %s: writing it would destroy it", output, input);
    return kExitInput;
  }
  if (!force && StatusOf(output.c_str(), false).kind != FileKind::Missing) {
    PrintError("bundle", "%s exists: --force replaces it", output);
    return kExitInput;
  }
  return kExitOk;
}

void PrintSummary(const std::string& output, const std::string& stubPath, size_t stubSize,
                  const std::vector<PayloadEntry>& entries, size_t total, bool windows) {
  Print(stdout, "stub     %-20s %10zu bytes\n", stubPath.c_str(), stubSize);
  for (const PayloadEntry& entry : entries) {
    const auto original = static_cast<unsigned long long>(entry.originalSize);
    Print(stdout, "entry    %-20s %10llu bytes", entry.name.c_str(), original);
    if (entry.method == kMethodDeflated) {
      Print(stdout, ", deflated to %llu\n", static_cast<unsigned long long>(entry.storedSize));
    } else {
      Print(stdout, ", stored\n");
    }
  }
  Print(stdout, "%s: %zu bytes (stub %zu, payload %zu), not signed yet\n", output.c_str(), total,
              stubSize, total - stubSize);
  Print(stdout, "next: qdbtool sign --kind binary --key KEY %s%s\n"
              "      qdbtool inspect %s\n",
              output.c_str(), windows ? ", then Authenticode" : "", output.c_str());
}

// -o FILE, else the default name; "" after a message when there is none.
std::string OutputPath(const char* output, PackageVersion qdbVersion, const std::string& format) {
  if (output) return output;
  if (qdbVersion == kNoVersion) {
    PrintError("bundle", "the package has no qdb part to name the bundle after: name it with -o FILE");
    return "";
  }
  const std::string name = DefaultName(qdbVersion, format);
  if (name.empty()) {
    PrintError("bundle", "no default name for a bundle of a %s updater: name it with -o FILE",
               format);
  }
  return name;
}

// The stub, then the payload of the files `read` (the updater first),
// written to `output` a piece at a time, and put in place only if none of
// them changed meanwhile; `size` is the bundle's. 0, or 74 after a message.
int WriteBundle(const std::string& output, const std::string& stub,
                const std::vector<StorageFile>& read, std::vector<PayloadEntry>& entries,
                size_t& size) {
  std::vector<PayloadFile> files;
  for (const StorageFile& file : read) files.push_back({file.name, file.path});
  const auto produce = [&](std::ostream& out, std::string& error) {
    if (!out.write(stub.data(), static_cast<std::streamsize>(stub.size()))) return false;
    const std::streamoff start = out.tellp();
    if (!WritePayload(out, stub.size(), files, files[0].name, entries, error)) return false;
    size = stub.size() + static_cast<size_t>(out.tellp() - start);
    if (const StorageFile* changed = ChangedFile(read)) {
      error = changed->path + " changed while it was read: make the bundle again once it is written";
      return false;
    }
    return true;
  };
  if (std::string error; !WriteFileAtomically(output.c_str(), produce, error, WrittenAs::Program)) {
    PrintError("bundle", "%s", error);
    return kExitIo;
  }
  return kExitOk;
}

// The file of an input, read whole once it is known to be a file.
int ReadInput(const char* path, std::string& bytes) {
  if (const int code = RefuseSpecialFile("bundle", path)) return code;
  if (std::string error; !ReadFileBytes(path, bytes, error)) {
    PrintError("bundle", "%s", error);
    return kExitIo;
  }
  return kExitOk;
}

int RunBundle(int argc, char** argv) {
  const char *updaterPath = nullptr, *stubOption = nullptr, *output = nullptr, *force = nullptr,
             *dereference = nullptr;
  const Option options[] = {{"--updater", "a file name", &updaterPath},
                            {"--stub", "a file name", &stubOption},
                            {"-o", "a file name", &output},
                            {"--force", nullptr, &force},
                            {"--dereference", nullptr, &dereference}};
  std::vector<const char*> storagePath;
  if (const auto exit = ParseArguments(argc, argv, options, storagePath, 1, PrintBundleHelp)) {
    return *exit;
  }
  if (updaterPath == nullptr) return UsageError(argv[0], "no --updater given");
  if (storagePath.empty()) return UsageError(argv[0], "no STORAGE folder");

  std::string updater, stub;
  const FileStatus updaterStatus = StatusOf(updaterPath, true);
  if (const int code = ReadInput(updaterPath, updater)) return code;
  ProgramReport updaterReport;
  if (const int code = CheckUpdater(updaterPath, updater, updaterReport)) return code;
  const bool windows = updaterReport.format != "ELF";
  const std::string stubPath =
      stubOption ? stubOption : FolderOf(updaterPath) + (windows ? "qdbsfx.exe" : "qdbsfx");
  if (const int code = ReadInput(stubPath.c_str(), stub)) return code;
  if (const int code = CheckStub(stubPath.c_str(), stub, updater, updaterReport)) return code;

  StorageFolder storage;
  if (const int code = ReadStorageFolder(storagePath[0], dereference != nullptr, storage)) {
    return code;
  }
  const std::string outputPath = OutputPath(output, storage.qdbVersion, updaterReport.format);
  if (outputPath.empty()) return kExitInput;
  // The updater is read again into the payload, like the storage files.
  std::vector<StorageFile> read = {{windows ? kWindowsUpdaterName : kLinuxUpdaterName,
                                    updaterPath, updaterStatus}};
  read.insert(read.end(), storage.files.begin(), storage.files.end());
  if (const int code = CheckOutput(outputPath, read, stubPath, force != nullptr)) return code;
  std::vector<PayloadEntry> entries;
  size_t size = 0;
  if (const int code = WriteBundle(outputPath, stub, read, entries, size)) return code;
  PrintSummary(outputPath, stubPath, stub.size(), entries, size, windows);
  if (updaterReport.format == "PE32+ x64") {
    // The product is a 32-bit program: its usual installation is out of this
    // updater's reach (it ends with 4 there).
    PrintWarning("bundle", "the x64 updater serves 64-bit installations only (the product key in "
                           "the 64-bit registry view, a 64-bit pkgrelay.dll); the usual 32-bit "
                           "installation needs a bundle of the x86 updater");
  }
  return kExitOk;
}

}  // namespace

const Command kBundleCommand{"bundle", kBundleUsage,
    "make the one file users download: stub, updater, storage",
    RunBundle};

}  // namespace qdb::tool
