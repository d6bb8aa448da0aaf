// The registry as a REGEDIT4 text: the form in which the Linux build is given
// the values that Windows keeps in its registry, and in which the same
// fixture is imported into a Wine prefix with `regedit /S`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

using RegistryData = std::vector<uint8_t>;

// Keys and their values. Key paths start with the root's name
// ("HKEY_LOCAL_MACHINE\Software\..."); paths and value names are stored
// folded (FoldCase), so lookups ignore letter case.
class RegistryTree {
 public:
  // Sets `valueName` ("" for the default value) under the key `path`.
  void Set(std::string_view path, std::string_view valueName,
           RegistryData data);
  // True when the key, or a key below it, exists: importing a key creates
  // its parents.
  bool HasKey(std::string_view path) const;
  // The data of a value; nullptr when the key or value is missing.
  const RegistryData* Find(std::string_view path,
                           std::string_view valueName) const;

 private:
  std::map<std::string, std::map<std::string, RegistryData>> keys_;
};

// The folded form of a key path: letters folded, trailing backslashes gone.
std::string RegistryKeyPath(std::string_view path);

// Reads the keys and values of a REGEDIT4 text: string values ("..." with
// \\ and \" escapes, stored as bytes with a terminating NUL), dword:
// values (4 bytes, little-endian) and hex: / hex(N): values (the bytes as
// written, lines continued with a trailing backslash). Lines it does not
// understand are skipped.
RegistryTree ParseRegistryFile(std::string_view text);

}  // namespace qdb
