// What a program's file says about itself: its format, and for a Windows
// program the version resource. Every offset in the file is checked
// against its bounds before it is followed.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qdb {

// "ELF", "PE32 x86", "PE32+ x64" (other machines by number), or "" for a
// file that is neither.
std::string ProgramFormat(std::string_view file);

// ProgramFormat, with an ELF file's class and machine: two programs of one
// machine give the same text.
std::string ProgramMachine(std::string_view file);

struct VersionResource {
  std::string fileVersion, productVersion;  // "a.b.c.d" from VS_FIXEDFILEINFO
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // as in the file, in its order
};

// The first RT_VERSION resource of a PE file; false with `error` saying
// what is missing or where the file breaks off.
bool ReadVersionResource(std::string_view file, VersionResource& version, std::string& error);

// The builds of the updater, each of which loads only its own kind of
// setup library: a PE DLL of its machine, or on Linux an x86-64 ELF shared
// object.
enum class UpdaterBuild { X86, X64, Linux };

// Whether the updater of `build` could load `file` as a library, read from
// the file and never by loading it; otherwise `problem` says why not
// ("empty", "not a library", "a PE32+ x64 file, not a library for the x86
// updater").
bool IsLoadableLibrary(std::string_view file, UpdaterBuild build, std::string& problem);

// Whether a library that IsLoadableLibrary takes exports `name`: by name
// from a PE export directory, or as a defined symbol of an ELF dynamic
// symbol table.
bool ExportsName(std::string_view file, std::string_view name);

}  // namespace qdb
