// A Platform that hands every call to another one: the base of a platform
// that changes a few calls and leaves the rest as they are (qdbtool's dry
// run records the hand-off and passes the files on).
#pragma once

#include "platform/platform.h"

namespace qdb {

// Arguments, results and output pointers pass through untouched, so a caller sees exactly what the
// target answered. A derived class overrides the calls it changes, and calls this class's version
// of a method to reach the target from there.
class ForwardingPlatform : public Platform {
 public:
  // Only a reference is kept, so the target must outlive this object.
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  // The key filled in is the target's own handle. A derived class that opens keys itself must also
  // override the query and the close, or the target receives a handle it never gave out.
  uint32_t OpenRegistryKey(RegistryRoot root, const char* subkey, RegistryKey* key) override {
    return target_.OpenRegistryKey(root, subkey, key);
  }
  uint32_t QueryRegistryValue(RegistryKey key, const char* valueName, uint8_t* data,
                              uint32_t* size) override {
    return target_.QueryRegistryValue(key, valueName, data, size);
  }
  void CloseRegistryKey(RegistryKey key) override { target_.CloseRegistryKey(key); }
  uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue,
                             char* buffer, uint32_t bufferSize, const char* path) override {
    return target_.ReadProfileString(section, key, defaultValue, buffer, bufferSize, path);
  }
  ResourceBlock FindStringBlock(ModuleHandle module, uint16_t blockNumber,
                                uint16_t language) override {
    return target_.FindStringBlock(module, blockNumber, language);
  }
  uint32_t ConvertToAnsi(const char16_t* units, uint32_t count, char* out,
                         uint32_t outSize) override {
    return target_.ConvertToAnsi(units, count, out, outSize);
  }
  uint16_t UserDefaultLanguage() override { return target_.UserDefaultLanguage(); }
  uint32_t OwnPath(char* buffer, uint32_t bufferSize) override {
    return target_.OwnPath(buffer, bufferSize);
  }
  void ShowMessage(const char* text, const char* caption, uint32_t style) override {
    target_.ShowMessage(text, caption, style);
  }
  LibraryHandle LoadLibrary(const char* path) override { return target_.LoadLibrary(path); }
  void* FindEntryPoint(LibraryHandle library, const char* name) override {
    return target_.FindEntryPoint(library, name);
  }
  void FreeLibrary(LibraryHandle library) override { target_.FreeLibrary(library); }
  // Reports the target's last error. A derived class that makes a library call fail on its own
  // must override this too, or callers read an unrelated code.
  uint32_t LastError() override { return target_.LastError(); }
  int OpenReadOnly(const char* path) override { return target_.OpenReadOnly(path); }
  // Nothing runs between the target's return and this one, so errno is still as the target left
  // it.
  int ReadFile(int fd, void* buffer, uint32_t count) override {
    return target_.ReadFile(fd, buffer, count);
  }
  int WriteFile(int fd, const void* buffer, uint32_t count) override {
    return target_.WriteFile(fd, buffer, count);
  }
  int32_t SeekFile(int fd, int32_t offset, int origin) override {
    return target_.SeekFile(fd, offset, origin);
  }
  int CloseFile(int fd) override { return target_.CloseFile(fd); }

 private:
  Platform& target_;
};

}  // namespace qdb
