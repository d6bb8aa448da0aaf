/*
 * Hands out numbered handles for registry keys and answers value queries through them. Open stores
 * the tree and the key's full path under a new number, Query finds that entry and passes the value
 * on to CopyRegistryData, and Close drops it.
 */
#include "platform/registry_handles.h"

#include <cstring>

namespace qdb {
namespace {

constexpr uint32_t kStatusInvalidParameter = 87;

std::string RootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return {};
}

}  // namespace

uint32_t RegistryHandles::Open(const RegistryTree& tree, RegistryRoot root,
                               const char* subkey, RegistryKey* key) {
  std::string path = RootName(root);
  // A null or empty subkey opens the root itself.
  if (subkey && *subkey) path += '\\' + std::string(subkey);
  if (!tree.HasKey(path)) return kStatusFileNotFound;
  // The key keeps the values as they were when it was opened.
  *key = next_++;
  open_[*key] = OpenKey{tree, path};
  return kStatusSuccess;
}

uint32_t RegistryHandles::Query(RegistryKey key, const char* valueName,
                                uint8_t* data, uint32_t* size) const {
  auto it = open_.find(key);
  if (it == open_.end()) return kStatusInvalidHandle;
  // A null name looks up the value stored under the empty name.
  const RegistryData* value =
      it->second.tree.Find(it->second.path, valueName ? valueName : "");
  if (!value) return kStatusFileNotFound;
  return CopyRegistryData(*value, data, size);
}

void RegistryHandles::Close(RegistryKey key) { open_.erase(key); }

uint32_t CopyRegistryData(const RegistryData& value, uint8_t* data,
                          uint32_t* size) {
  uint32_t needed = static_cast<uint32_t>(value.size());
  // Without a size the buffer's capacity is unknown, so only a null `data` is accepted.
  if (!size) return data ? kStatusInvalidParameter : kStatusSuccess;
  if (data && *size < needed) {
    *size = needed;
    return kStatusMoreData;
  }
  // An empty value may have a null data(), which memcpy must not get.
  if (data && needed) std::memcpy(data, value.data(), needed);
  *size = needed;
  return kStatusSuccess;
}

}  // namespace qdb
