// The demo installation's setup interface library. It really installs: the
// first call learns the storage folder and reads the package description;
// the second copies the packaged database file into the program folder and
// records its version in setup.ini, as the product's own library would.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "package/part_records.h"
#include "updater/setup_interface.h"
#include "package/package_reader.h"
#include "platform/platform.h"
#include "tests/relay/own_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStorageOption[] = "/sfx /sfxstorage ";
constexpr int32_t kFailed = 1;

// What the first call learned, for the second.
struct Pending {
  fs::path storage;
  std::string database;
  qdb::PackageVersion version = qdb::kNoVersion;
};
Pending pending;

fs::path SetupFolder() { return fs::path(qdb::relay::OwnFolder()); }

// Rewrites the part.qdb entry of [Parts], keeping every other line.
void RecordInstalledVersion(const fs::path& ini, const std::string& entry) {
  std::vector<std::string> lines;
  std::ifstream in(ini);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  auto found = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("part.qdb=", 0) == 0;
  });
  if (found != lines.end()) {
    *found = "part.qdb=" + entry;
  } else {
    auto section = std::find(lines.begin(), lines.end(), "[Parts]");
    if (section == lines.end()) section = lines.insert(lines.end(), "[Parts]");
    lines.insert(section + 1, "part.qdb=" + entry);
  }
  std::ofstream out(ini);
  for (const std::string& line : lines) out << line << '\n';
}

}  // namespace

extern "C" {

int32_t QDB_LIBRARY_CALL pkgrelayUpdatePackages(int32_t, const char* command,
                                               int32_t, int32_t, uint32_t* status) {
  const std::string text = command;
  if (text.rfind(kStorageOption, 0) != 0) return kFailed;
  pending = {};
  // Paths come in Windows form (a bundle's folder is joined with a
  // backslash); on Linux, as everywhere behind the seam, they become slashes.
  std::string storage = text.substr(sizeof kStorageOption - 1);
  std::replace(storage.begin(), storage.end(), '\\', '/');
  pending.storage = storage;
  qdb::PartRecordTable parts;
  const std::string package = (pending.storage / "prod-kx_pro.qdu").string();
  if (qdb::ReadPackageDescription(qdb::Platform::Default(), package.c_str(), parts) != 0) {
    return kFailed;
  }
  pending.database = parts.qdb().packagedName;
  pending.version = parts.qdb().packagedVersion;
  *status = qdb::kSetupStatusContinue;
  return 0;
}

int32_t QDB_LIBRARY_CALL pkgrelayUpdateFilesEx(int32_t, const char*, int32_t, int32_t,
                                              uint32_t* status) {
  const fs::path setup = SetupFolder();
  const fs::path program = setup.parent_path().parent_path();
  std::error_code error;
  fs::copy_file(pending.storage / pending.database, program / pending.database,
                fs::copy_options::overwrite_existing, error);
  if (error) {
    *status = static_cast<uint32_t>(error.value());
    return kFailed;
  }
  char version[16];
  std::snprintf(version, sizeof version, "%X", static_cast<unsigned>(pending.version));
  RecordInstalledVersion(setup / "setup.ini", pending.database + "-" + version);
  *status = 0;
  return 0;
}

}  // extern "C"
