// Open registry keys over a RegistryTree, with RegQueryValueExA's protocol
// for the data size. Shared by the Linux platform and the test fake.
#pragma once

#include <map>
#include <string>

#include "platform/platform.h"
#include "platform/registry_file.h"

namespace qdb {

class RegistryHandles {
 public:
  // Opens `subkey` of `root` in `tree`: 0 and a handle, or 2 when the key
  // does not exist.
  uint32_t Open(const RegistryTree& tree, RegistryRoot root,
                const char* subkey, RegistryKey* key);
  // The data of `valueName` in an open key: 2 when it is missing, 6 for a
  // handle that is not open; otherwise as CopyRegistryData.
  uint32_t Query(RegistryKey key, const char* valueName, uint8_t* data,
                 uint32_t* size) const;
  void Close(RegistryKey key);
  size_t OpenCount() const { return open_.size(); }

 private:
  struct OpenKey {
    RegistryTree tree;
    std::string path;
  };
  std::map<RegistryKey, OpenKey> open_;
  RegistryKey next_ = 1;
};

// RegQueryValueExA's size protocol for `value`: with data null only *size
// is set; with *size too small for the value, *size becomes the size needed
// and the result is kStatusMoreData; otherwise the bytes are copied.
uint32_t CopyRegistryData(const RegistryData& value, uint8_t* data,
                          uint32_t* size);

}  // namespace qdb
