// The registry as a .reg file: the form in which the Linux build is given
// the values that Windows keeps in its registry, in which the same fixture
// is imported into a Wine prefix with `regedit /S`, and in which a publisher
// exports a test installation's key (the registry editor's default,
// "Windows Registry Editor Version 5.00", is UTF-16LE with a BOM).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qdb {

class Platform;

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
  // Moves the key `from`, its values and the keys below it, to `to`.
  void MoveKey(std::string_view from, std::string_view to);
  // Removes the key `path`, its values and the keys below it.
  void RemoveKey(std::string_view path);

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

// The text of a .reg file's bytes: a UTF-16LE file (it starts with the
// bytes FF FE) converted to the ANSI code page, as Windows gives its values
// to the updater; any other file as it stands.
std::string RegistryFileText(std::string_view bytes, Platform& platform);

}  // namespace qdb
