// qdbtool pack: build a package description file from parts.
#include <cstdio>
#include <string>
#include <vector>

#include "package/package_writer.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/file_io.h"
#include "tools/package_parts.h"

namespace qdb::tool {
namespace {

constexpr char kPackUsage[] = "[-o FILE] TYPE:NAME:VERSION... | [-o FILE] --manifest FILE";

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
  // Manifest parts would come before those from the arguments, but RunPack lets only one of the
  // two sources through.
  if (manifest != nullptr) {
    std::string text;
    if (!ReadFileBytes(manifest, text, error)) {
      std::fprintf(stderr, "qdbtool pack: %s\n", error.c_str());
      return kExitIo;
    }
    if (!ParseManifest(text, parts, error)) {
      // The parser's message is printed after the manifest's name, whereas the read error above
      // already contains the path.
      std::fprintf(stderr, "qdbtool pack: %s: %s\n", manifest, error.c_str());
      return kExitInput;
    }
  }
  // Parts keep the order of the command line, and the first malformed one ends the command.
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

// Collects the parts, builds the whole container in memory and writes it last, so a refused part
// or an oversized description leaves an existing output file as it was.
int RunPack(int argc, char** argv) {
  const char* output = "prod-kx_pro.qdu";
  const char* manifest = nullptr;
  const Option options[] = {{"-o", "a file name", &output},
                            {"--manifest", "a file name", &manifest}};
  std::vector<const char*> specs;
  if (const auto exit = ParseArguments(argc, argv, options, specs, kAnyNumber, PrintPackHelp)) {
    return *exit;
  }
  // Exactly one source is required. With neither, both sides are true; with both, both sides are
  // false; either way they are equal and the usage is shown.
  if ((manifest == nullptr) == specs.empty()) return UsageError(PrintPackHelp);
  std::vector<PackagePart> parts;
  // CollectParts has printed its own message by now, so a nonzero code is passed on as it is.
  if (const int code = CollectParts(specs, manifest, parts)) return code;
  std::vector<uint8_t> container;
  if (!BuildPackageContainer(BuildDescriptionData(parts), container)) {
    std::fprintf(stderr, "qdbtool pack: the description is too large\n");
    return kExitInput;
  }
  // A view, not a copy: `container` must stay alive and unchanged until the write has finished.
  const std::string_view bytes(reinterpret_cast<const char*>(container.data()), container.size());
  if (std::string error; !WriteFileAtomically(output, bytes, error)) {
    std::fprintf(stderr, "qdbtool pack: %s\n", error.c_str());
    return kExitIo;
  }
  std::printf("%s: %zu parts, %zu bytes\n", output, parts.size(), container.size());
  return kExitOk;
}

const CommandRegistration kPack({"pack", kPackUsage, "build a package description file", RunPack});

}  // namespace
}  // namespace qdb::tool
