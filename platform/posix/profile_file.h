// Private-profile (INI) files read by the rules of GetPrivateProfileStringA
// that the product's files meet: [section] lines, key=value lines, section
// and key names matched without regard to case, blanks around names and
// values dropped, the first of repeated sections or keys taken.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qdb {

class ProfileSections {
 public:
  // Adds a value unless the section already has the key.
  void Add(std::string_view section, std::string_view key,
           std::string_view value);
  std::optional<std::string> Find(std::string_view section,
                                  std::string_view key) const;

 private:
  // Folded, trimmed section name -> folded, trimmed key -> value.
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

// The sections of an INI text. Lines starting with ';' are comments; a value
// in matching single or double quotes loses them.
ProfileSections ParseProfileFile(std::string_view text);

// Copies `value` into `buffer` as GetPrivateProfileStringA does: at most
// bufferSize - 1 bytes and a terminator; returns the bytes copied.
uint32_t CopyProfileString(std::string_view value, char* buffer,
                           uint32_t bufferSize);

// The profile read's answer: `value` when the file had it, else the
// caller's default (null taken as empty), copied as above.
uint32_t CopyProfileValue(const std::optional<std::string>& value,
                          const char* defaultValue, char* buffer,
                          uint32_t bufferSize);

}  // namespace qdb
