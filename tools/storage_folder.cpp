#include "tools/storage_folder.h"

#include <cstdio>

#include "updater/product_discovery.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/platform.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "package/package_listing.h"
#include "tools/package_parts.h"

namespace qdb::tool {
namespace {

// The named parts in the form pack's lint takes.
std::vector<PackagePart> LintedParts(const std::vector<NamedPart>& named) {
  std::vector<PackagePart> parts;
  for (const NamedPart& part : named) {
    parts.push_back({PartTypeFromName(part.type.c_str()), part.name, part.version});
  }
  return parts;
}

// '/' serves Windows too, and reads as the publisher wrote the folder.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + '/' + name;
}

bool Refused(const PartFindings& findings) {
  for (const auto* list : {&findings.errors, &findings.warnings}) {
    for (const std::string& finding : *list) {
      std::fprintf(stderr, "qdbtool bundle: %s\n", finding.c_str());
    }
  }
  return !findings.errors.empty() || !findings.warnings.empty();
}

}  // namespace

int ReadStorageFolder(const std::string& folder, StorageFolder& storage) {
  const std::string description = InFolder(folder, kPackageFileName);
  storage.files.push_back({kPackageFileName, description});
  std::string bytes, error;
  if (!ReadFileBytes(description.c_str(), bytes, error)) {
    std::fprintf(stderr, "qdbtool bundle: %s\n", error.c_str());
    return kExitIo;
  }
  // The updater's own reader first: a description it refuses ends every run with 2.
  PartRecordTable table;
  PackageFault fault;
  if (ReadPackageDescription(Platform::Default(), description.c_str(), table, &fault) != 0) {
    std::fprintf(stderr, "qdbtool bundle: the updater refuses %s: %s, at %s offset %u\n",
                 description.c_str(), fault.reason, fault.inData ? "description data" : "file",
                 fault.offset);
    return kExitInput;
  }
  storage.qdbVersion = table.qdb().packagedVersion;
  PackageData data;
  LoadPackageFile(Platform::Default(), description.c_str(), data);
  const std::vector<NamedPart> named = ListNamedParts(data.bytes.get(), data.size);
  // What pack --strict refuses, a missing part file among it.
  if (Refused(CheckParts(LintedParts(named), description))) return kExitInput;
  for (const NamedPart& part : named) {
    bool seen = false;
    for (const StorageFile& file : storage.files) seen |= file.name == part.name;
    if (seen) continue;
    storage.files.push_back({part.name, InFolder(folder, part.name)});
  }
  return kExitOk;
}

}  // namespace qdb::tool
