#include "platform/fake_platform.h"

#include <algorithm>

#include "platform/text_match.h"
#include "platform/posix/utf8.h"
#include "resources/string_blocks.h"

namespace qdb {
namespace {

constexpr uint32_t kStatusModuleNotFound = 126;

std::string LocalMachinePath(std::string_view subkey) {
  return "HKEY_LOCAL_MACHINE\\" + std::string(subkey);
}

}  // namespace

void FakePlatform::SetRegistryString(std::string_view subkey,
                                     std::string_view name,
                                     std::string_view value) {
  RegistryData data(value.begin(), value.end());
  data.push_back(0);
  SetRegistryBinary(subkey, name, std::move(data));
}

void FakePlatform::SetRegistryDword(std::string_view subkey,
                                    std::string_view name, uint32_t value) {
  SetRegistryBinary(subkey, name,
                    {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
}

void FakePlatform::SetRegistryBinary(std::string_view subkey,
                                     std::string_view name, RegistryData value) {
  registryTree_.Set(LocalMachinePath(subkey), name, std::move(value));
}

void FakePlatform::SetProfileString(const std::string& path,
                                    std::string_view section,
                                    std::string_view key,
                                    std::string_view value) {
  profiles_[path].Add(section, key, value);
}

void FakePlatform::SetStringBlock(uint16_t blockNumber, uint16_t language,
                                  std::vector<uint8_t> data) {
  stringBlocks_[{blockNumber, language}] = std::move(data);
}

void FakePlatform::AddLibrary(std::string path, EntryPoints entryPoints) {
  libraries_[std::move(path)] = std::move(entryPoints);
}

bool FakePlatform::WasQueried(std::string_view valueName) const {
  std::string wanted = FoldCase(valueName);
  return std::any_of(registryQueries.begin(), registryQueries.end(),
                     [&](const std::string& name) { return FoldCase(name) == wanted; });
}

uint32_t FakePlatform::OpenRegistryKey(RegistryRoot root, const char* subkey,
                                       RegistryKey* key) {
  return registry_.Open(registryTree_, root, subkey, key);
}

uint32_t FakePlatform::QueryRegistryValue(RegistryKey key,
                                          const char* valueName, uint8_t* data,
                                          uint32_t* size) {
  registryQueries.push_back(valueName ? valueName : "");
  return registry_.Query(key, valueName, data, size);
}

void FakePlatform::CloseRegistryKey(RegistryKey key) { registry_.Close(key); }

uint32_t FakePlatform::ReadProfileString(const char* section, const char* key,
                                         const char* defaultValue,
                                         char* buffer, uint32_t bufferSize,
                                         const char* path) {
  std::optional<std::string> value;
  auto profile = path ? profiles_.find(path) : profiles_.end();
  if (profile != profiles_.end() && section && key) {
    value = profile->second.Find(section, key);
  }
  return CopyProfileValue(value, defaultValue, buffer, bufferSize);
}

ResourceBlock FakePlatform::FindStringBlock(ModuleHandle, uint16_t blockNumber,
                                            uint16_t language) {
  auto block = stringBlocks_.find({blockNumber, language});
  if (block == stringBlocks_.end()) return EmbeddedStringBlock(blockNumber, language);
  if (block->second.empty()) return {};
  return {block->second.data(), static_cast<uint32_t>(block->second.size())};
}

uint32_t FakePlatform::ConvertToAnsi(const char16_t* units, uint32_t count,
                                     char* out, uint32_t outSize) {
  return Utf16ToUtf8(units, count, out, outSize);
}

uint32_t FakePlatform::OwnPath(char* buffer, uint32_t bufferSize) {
  if (bufferSize == 0) return 0;
  uint32_t copied = CopyProfileString(ownPath, buffer, bufferSize);
  return copied < ownPath.size() ? bufferSize : copied;
}

void FakePlatform::ShowMessage(const char* text, const char* caption,
                               uint32_t style) {
  messages.push_back({text ? text : "", caption ? caption : "", style});
}

LibraryHandle FakePlatform::LoadLibrary(const char* path) {
  auto library = path ? libraries_.find(path) : libraries_.end();
  if (library == libraries_.end()) {
    lastError_ = kStatusModuleNotFound;
    return 0;
  }
  ++libraryLoads;
  loaded_[nextLibrary_] = &library->second;
  return nextLibrary_++;
}

void* FakePlatform::FindEntryPoint(LibraryHandle library, const char* name) {
  auto loaded = loaded_.find(library);
  if (loaded == loaded_.end()) {
    lastError_ = kStatusInvalidHandle;
    return nullptr;
  }
  auto entry = loaded->second->find(std::string_view(name ? name : ""));
  if (entry == loaded->second->end()) {
    lastError_ = kStatusProcNotFound;
    return nullptr;
  }
  return entry->second;
}

void FakePlatform::FreeLibrary(LibraryHandle library) {
  if (loaded_.erase(library)) ++libraryFrees;
}

// Files are real: tests read fixtures they wrote to a temporary folder.
int FakePlatform::OpenReadOnly(const char* path) {
  return Platform::Default().OpenReadOnly(path);
}
int FakePlatform::ReadFile(int fd, void* buffer, uint32_t count) {
  return Platform::Default().ReadFile(fd, buffer, count);
}
int FakePlatform::WriteFile(int fd, const void* buffer, uint32_t count) {
  return Platform::Default().WriteFile(fd, buffer, count);
}
int32_t FakePlatform::SeekFile(int fd, int32_t offset, int origin) {
  return Platform::Default().SeekFile(fd, offset, origin);
}
int FakePlatform::CloseFile(int fd) { return Platform::Default().CloseFile(fd); }
int FakePlatform::CreateNewFile(const char* path, bool ownerOnly) {
  return Platform::Default().CreateNewFile(path, ownerOnly);
}
int FakePlatform::ReplaceFile(const char* from, const char* to) {
  return Platform::Default().ReplaceFile(from, to);
}
int FakePlatform::CreateFolder(const char* path) { return Platform::Default().CreateFolder(path); }

}  // namespace qdb
