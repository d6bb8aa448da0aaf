#include "tools/storage_folder.h"

#include <algorithm>

#include "package/package_reader.h"
#include "package/package_writer.h"
#include "platform/folder_listing.h"
#include "platform/platform.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "package/package_listing.h"
#include "tools/package_parts.h"
#include "tools/reporting/printing.h"
#include "updater/product_discovery.h"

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
    for (const std::string& finding : *list) PrintError("bundle", "%s", finding);
  }
  return !findings.errors.empty() || !findings.warnings.empty();
}

// A link is followed only when asked: one named like a part could point
// anywhere, at the publisher's private key as well. True after naming it.
bool RefusedLink(const std::string& path) {
  if (StatusOf(path.c_str(), false).kind != FileKind::Link) return false;
  PrintError("bundle",
             "%s is a symbolic link to %s: a bundle takes no link unless --dereference is given, "
             "and then the file it points to",
             path, LinkTarget(path.c_str()));
  return true;
}

bool SameEntry(const FileStatus& a, const FileStatus& b) {
  return a.kind != FileKind::Missing && a.volume == b.volume && a.index == b.index;
}

// Names what else the folder holds, which the bundle does not carry: by
// name, or where letter case does not count, as the same file.
void WarnOfLeftOut(const std::string& folder, const std::vector<StorageFile>& files) {
  std::vector<std::string> names;
  if (!ListFolder(folder.c_str(), names)) return;
  std::sort(names.begin(), names.end());
  std::vector<FileStatus> taken;
  for (const StorageFile& file : files) taken.push_back(StatusOf(file.path.c_str(), false));
  for (const std::string& name : names) {
    const FileStatus entry = StatusOf(InFolder(folder, name).c_str(), false);
    bool carried = false;
    for (size_t i = 0; i < files.size(); ++i) {
      carried |= files[i].name == name || SameEntry(entry, taken[i]);
    }
    if (carried) continue;
    const std::string kind =
        entry.kind == FileKind::Regular ? "" : " (" + std::string(FileKindText(entry.kind)) + ")";
    PrintWarning("bundle", "left out, the package does not name it: %s%s", name, kind);
  }
}

}  // namespace

int ReadStorageFolder(const std::string& folder, bool dereference, StorageFolder& storage) {
  const std::string description = InFolder(folder, kPackageFileName);
  if (!dereference && RefusedLink(description)) return kExitInput;
  if (const int code = RefuseSpecialFile("bundle", description.c_str())) return code;
  storage.files.push_back({kPackageFileName, description, StatusOf(description.c_str(), true)});
  std::string bytes, error;
  if (!ReadFileBytes(description.c_str(), bytes, error)) {
    PrintError("bundle", "%s", error);
    return kExitIo;
  }
  // The updater's own reader first: a description it refuses ends every run with 2.
  PartRecordTable table;
  PackageFault fault;
  if (ReadPackageDescription(Platform::Default(), description.c_str(), table, &fault) != 0) {
    PrintError("bundle", "the updater refuses %s: %s, at %s offset %u", description, fault.reason,
               fault.inData ? "description data" : "file", fault.offset);
    return kExitInput;
  }
  storage.qdbVersion = table.qdb().packagedVersion;
  PackageData data;
  LoadPackageFile(Platform::Default(), description.c_str(), data);
  const std::vector<NamedPart> named = ListNamedParts(data.bytes.get(), data.size);
  bool links = false;
  for (const NamedPart& part : named) {
    links |= !dereference && RefusedLink(InFolder(folder, part.name));
  }
  // What pack --strict refuses: a part file that is missing or no file among it.
  if (links || Refused(CheckParts(LintedParts(named), description))) return kExitInput;
  for (const NamedPart& part : named) {
    bool seen = false;
    for (const StorageFile& file : storage.files) seen |= file.name == part.name;
    if (seen) continue;
    const std::string path = InFolder(folder, part.name);
    storage.files.push_back({part.name, path, StatusOf(path.c_str(), true)});
  }
  WarnOfLeftOut(folder, storage.files);
  return kExitOk;
}

const StorageFile* ChangedFile(const std::vector<StorageFile>& files) {
  for (const StorageFile& file : files) {
    if (!(StatusOf(file.path.c_str(), true) == file.status)) return &file;
  }
  return nullptr;
}

}  // namespace qdb::tool
