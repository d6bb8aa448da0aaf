// qdbtool bundle: the one file users download. The stub program, then the
// signed updater and the storage folder's files as its payload.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/entry_names.h"
#include "bundle/payload_writer.h"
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

constexpr char kBundleUsage[] = "--updater UPDATER [--stub STUB] [-o FILE] STORAGE";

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
               "machine with the same built-in key. STORAGE is checked as `qdbtool pack\n"
               "--strict` checks a package, and the updater must accept its description:\n"
               "a part file that is missing is refused, and so is a part name that not\n"
               "every stub can create: more than 133 bytes, or anything but printable\n"
               "ASCII (Windows may take two such names for one). FILE defaults to\n"
               "qdb-update-VERSION.exe (no .exe for a Linux bundle) in the current\n"
               "folder, VERSION being the packaged database version, and is written\n"
               "whole or not at all.\n\n"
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

// 0 when every name is a plain file name, once, else the exit code after a message.
int CheckNames(const std::vector<PayloadFile>& files) {
  EntryNameSet names;
  for (const PayloadFile& file : files) {
    if (const char* fault = EntryNameFault(file.name)) {
      PrintError("bundle", "the part name '%s' is not a plain file name: it %s; a bundle "
                           "holds only files of the storage folder itself, named in ASCII",
                   file.name.c_str(), fault);
      return kExitInput;
    }
    if (!names.Add(file.name)) {
      PrintError("bundle", "two entries named '%s' (letter case aside)",
                   file.name.c_str());
      return kExitInput;
    }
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

int RunBundle(int argc, char** argv) {
  const char *updaterPath = nullptr, *stubOption = nullptr, *output = nullptr;
  const Option options[] = {{"--updater", "a file name", &updaterPath},
                            {"--stub", "a file name", &stubOption},
                            {"-o", "a file name", &output}};
  std::vector<const char*> storagePath;
  if (const auto exit = ParseArguments(argc, argv, options, storagePath, 1, PrintBundleHelp)) {
    return *exit;
  }
  if (updaterPath == nullptr) return UsageError(argv[0], "no --updater given", PrintBundleHelp);
  if (storagePath.empty()) return UsageError(argv[0], "no STORAGE folder", PrintBundleHelp);

  std::string updater, stub, error;
  if (!ReadFileBytes(updaterPath, updater, error)) {
    PrintError("bundle", "%s", error.c_str());
    return kExitIo;
  }
  ProgramReport updaterReport;
  if (const int code = CheckUpdater(updaterPath, updater, updaterReport)) return code;
  const bool windows = updaterReport.format != "ELF";
  const std::string stubPath =
      stubOption ? stubOption : FolderOf(updaterPath) + (windows ? "qdbsfx.exe" : "qdbsfx");
  if (!ReadFileBytes(stubPath.c_str(), stub, error)) {
    PrintError("bundle", "%s", error.c_str());
    return kExitIo;
  }
  if (const int code = CheckStub(stubPath.c_str(), stub, updater, updaterReport)) return code;

  StorageFolder storage;
  if (const int code = ReadStorageFolder(storagePath[0], storage)) return code;
  std::string outputPath;
  if (output) {
    outputPath = output;
  } else if (storage.qdbVersion == -1) {
    PrintError("bundle", "the package has no qdb part to name the bundle "
                         "after: name it with -o FILE");
    return kExitInput;
  } else {
    outputPath = "qdb-update-" + DatabaseVersionText(storage.qdbVersion) + (windows ? ".exe" : "");
  }
  std::vector<PayloadFile> files = {{windows ? kWindowsUpdaterName : kLinuxUpdaterName,
                                     updaterPath}};
  for (const StorageFile& file : storage.files) files.push_back({file.name, file.path});
  if (const int code = CheckNames(files)) return code;

  std::ostringstream payload;
  std::vector<PayloadEntry> entries;
  if (!WritePayload(payload, stub.size(), files, files[0].name, entries, error)) {
    PrintError("bundle", "%s", error.c_str());
    return kExitIo;
  }
  const std::string bundle = stub + payload.str();
  if (!WriteFileAtomically(outputPath.c_str(), bundle, error)) {
    PrintError("bundle", "%s", error.c_str());
    return kExitIo;
  }
  PrintSummary(outputPath, stubPath, stub.size(), entries, bundle.size(), windows);
  return kExitOk;
}

}  // namespace

const Command kBundleCommand{"bundle", kBundleUsage,
    "make the one file users download: stub, updater, storage",
    RunBundle};

}  // namespace qdb::tool
