// What a program's file says about itself: its format, and for a Windows
// program the version resource. Every offset in the file is checked
// against its bounds before it is followed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdb::tool {

// "ELF", "PE32 x86", "PE32+ x64" (other machines by number), or "" for a
// file that is neither.
std::string ProgramFormat(std::string_view file);

struct VersionResource {
  std::string fileVersion, productVersion;  // "a.b.c.d" from VS_FIXEDFILEINFO
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // as in the file, in its order
};

// The first RT_VERSION resource of a PE file; false with `error` saying
// what is missing or where the file breaks off.
bool ReadVersionResource(std::string_view file, VersionResource& version, std::string& error);

}  // namespace qdb::tool
