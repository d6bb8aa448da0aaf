/*
 * Reads string and integer values from the registry and builds the folder and file paths used by
 * the update. Both readers take the same route: a scoped key is opened, a first query without a
 * buffer finds out whether the value exists, and a second query fetches the data. The caller's
 * variable is assigned only after that second query succeeds. The path helpers work on strings
 * alone and do not touch the disk.
 */
#include "updater/product_discovery.h"

#include <algorithm>
#include <vector>

#include "stream/little_endian.h"

namespace qdb {
namespace {

// Opens the key for one value read and closes it on every path.
class OpenKey {
 public:
  OpenKey(Platform& platform, RegistryRoot root, const char* subkey)
      : platform_(platform), status_(platform.OpenRegistryKey(root, subkey, &key_)) {}
  ~OpenKey() {
    // A failed open leaves no key to close, so the destructor goes by the status and not by the
    // handle.
    if (status_ == kStatusSuccess) platform_.CloseRegistryKey(key_);
  }
  // A copy would close the same key a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  uint32_t status() const { return status_; }
  RegistryKey key() const { return key_; }

 private:
  Platform& platform_;
  // Must stay declared before status_. Members are initialized in declaration order, and the open
  // call that initializes status_ writes the handle here; the other way round, the 0 would
  // overwrite it.
  RegistryKey key_ = 0;
  uint32_t status_;
};

}  // namespace

uint32_t ReadRegistryString(Platform& platform, RegistryRoot root,
                            const char* subkey, const char* valueName,
                            std::string& out) {
  OpenKey key(platform, root, subkey);
  if (key.status() != kStatusSuccess) return key.status();
  uint32_t size = 0;
  uint32_t status = platform.QueryRegistryValue(key.key(), valueName, nullptr, &size);
  if (status != kStatusSuccess) return status;
  std::vector<uint8_t> data(size);
  status = platform.QueryRegistryValue(key.key(), valueName, data.data(), &size);
  if (status == kStatusSuccess) {
    // Never past the data the registry reported, NUL or not.
    const auto end = data.begin() + std::min<size_t>(size, data.size());
    out.assign(data.begin(), std::find(data.begin(), end, uint8_t{0}));
  }
  return status;
}

uint32_t ReadRegistryDword(Platform& platform, RegistryRoot root,
                           const char* subkey, const char* valueName,
                           int32_t& out) {
  OpenKey key(platform, root, subkey);
  if (key.status() != kStatusSuccess) return key.status();
  // This query only ends the read early when the value is missing. The size is not used
  // afterwards, as the room offered below is fixed.
  uint32_t size = 0;
  uint32_t status = platform.QueryRegistryValue(key.key(), valueName, nullptr, &size);
  if (status != kStatusSuccess) return status;
  // The room offered is the integer's own size: longer data fails with
  // "more data" instead of running past it.
  uint8_t bytes[4] = {0, 0, 0, 0};
  uint32_t room = sizeof bytes;
  status = platform.QueryRegistryValue(key.key(), valueName, bytes, &room);
  if (status == kStatusSuccess) {
    // Going through int32_t turns stored FFFFFFFF into -1, the same number RunSteps uses for "no
    // version read".
    out = static_cast<int32_t>(LoadLe32(bytes));
  }
  return status;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // The empty cases come first because back() and front() must not be called on an empty string.
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  if (folder.back() == '\\' || name.front() == '\\') return folder + name;
  return folder + '\\' + name;
}

std::string SetupFolder(const std::string& programFolder) {
  return programFolder + "\\setup\\";
}

}  // namespace qdb
