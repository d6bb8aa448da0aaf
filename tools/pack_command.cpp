// qdbtool pack and inspect: build a package description file from parts,
// and show what one holds and what the updater would make of it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/platform.h"
#include "tools/command.h"
#include "tools/package_dump.h"
#include "tools/package_spec.h"

namespace qdb::tool {
namespace {

constexpr char kPackUsage[] = "[-o FILE] TYPE:NAME:VERSION... | [-o FILE] --manifest FILE";
constexpr char kInspectUsage[] = "FILE";

bool ReadWholeFile(const char* path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteWholeFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::remove(path);
    return false;
  }
  return true;
}

void PrintPackHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool pack %s\n\n"
               "Writes a package description file (default \"prod-kx_pro.qdu\") that\n"
               "describes the given parts. TYPE is program, qdb, news or setup; VERSION\n"
               "is hexadecimal (qdb:daily:031300 is version 0313-00). A manifest holds\n"
               "one \"TYPE NAME VERSION\" per line; '#' starts a comment.\n",
               kPackUsage);
}

// Parts from the arguments; 0, or the exit code.
int CollectParts(const std::vector<const char*>& specs, const char* manifest,
                 std::vector<PackagePart>& parts) {
  std::string error;
  if (manifest != nullptr) {
    std::string text;
    if (!ReadWholeFile(manifest, text)) {
      std::fprintf(stderr, "qdbtool pack: cannot read %s\n", manifest);
      return kExitIo;
    }
    if (!ParseManifest(text, parts, error)) {
      std::fprintf(stderr, "qdbtool pack: %s: %s\n", manifest, error.c_str());
      return kExitInput;
    }
  }
  for (const char* spec : specs) {
    PackagePart part;
    if (!ParsePartSpec(spec, part, error)) {
      std::fprintf(stderr, "qdbtool pack: %s\n", error.c_str());
      return kExitInput;
    }
    parts.push_back(part);
  }
  return 0;
}

int RunPack(int argc, char** argv) {
  const char* output = "prod-kx_pro.qdu";
  const char* manifest = nullptr;
  std::vector<const char*> specs;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      PrintPackHelp(stdout);
      return kExitOk;
    }
    const bool takesValue = !std::strcmp(argv[i], "-o") || !std::strcmp(argv[i], "--manifest");
    if (takesValue && i + 1 == argc) {
      std::fprintf(stderr, "qdbtool pack: %s needs a file name\n", argv[i]);
      return kExitUsage;
    }
    if (!std::strcmp(argv[i], "-o")) {
      output = argv[++i];
    } else if (!std::strcmp(argv[i], "--manifest")) {
      manifest = argv[++i];
    } else {
      specs.push_back(argv[i]);
    }
  }
  if ((manifest == nullptr) == specs.empty()) {
    PrintPackHelp(stderr);
    return kExitUsage;
  }
  std::vector<PackagePart> parts;
  if (const int code = CollectParts(specs, manifest, parts)) return code;
  std::vector<uint8_t> container;
  if (!BuildPackageContainer(BuildDescriptionData(parts), container)) {
    std::fprintf(stderr, "qdbtool pack: the description is too large\n");
    return kExitInput;
  }
  if (!WriteWholeFile(output, container)) {
    std::fprintf(stderr, "qdbtool pack: cannot write %s\n", output);
    return kExitIo;
  }
  std::printf("%s: %zu parts, %zu bytes\n", output, parts.size(), container.size());
  return kExitOk;
}

int RunInspect(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf("usage: qdbtool inspect %s\n\n"
                "Shows a package description file's header and chunks, then what the\n"
                "updater stores for the qdb and setup parts, or why it refuses the file.\n",
                kInspectUsage);
    return kExitOk;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: qdbtool inspect %s\n", kInspectUsage);
    return kExitUsage;
  }
  std::string file;
  if (!ReadWholeFile(argv[1], file)) {
    std::fprintf(stderr, "qdbtool inspect: cannot read %s\n", argv[1]);
    return kExitIo;
  }
  PrintContainerHeader(stdout, file);
  // The updater's own reader decides, through the same file calls.
  PackageData data;
  if (LoadPackageFile(Platform::Default(), argv[1], data)) PrintChunks(stdout, data.bytes.get(), data.size);
  PartRecordTable table;
  PackageFault fault;
  if (ReadPackageDescription(Platform::Default(), argv[1], table, &fault) != 0) {
    PrintFault(stdout, fault);
    return kExitInput;
  }
  PrintRecords(stdout, table);
  return kExitOk;
}

const CommandRegistration kPack({"pack", kPackUsage, "build a package description file", RunPack});
const CommandRegistration kInspect(
    {"inspect", kInspectUsage, "show a package description file and what the updater reads from it",
     RunInspect});

}  // namespace
}  // namespace qdb::tool
