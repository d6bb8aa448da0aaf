// Versions as qdbtool's commands print them, read back by the others: what
// one command prints, every command that takes that quantity accepts, and
// the same digits never mean two numbers.
//
// A database version (and a program or news part's) is hexadecimal by
// nature: "0313-00" is 0x031300. A setup version is a build number that the
// updater shows in decimal ("4.1.263"), so it is written and read in decimal;
// hexadecimal only after 0x.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "package/part_records.h"

namespace qdb::tool {

// "0313-00" for 0x031300, "none" for -1.
std::string DatabaseVersionShown(PackageVersion version);

// "263" for 263, "none" for -1.
std::string SetupVersionShown(int32_t version);

// A part's version as the commands show it: SetupVersionShown for a setup
// part, DatabaseVersionShown for the others.
std::string PartVersionShown(PartType type, PackageVersion version);

// A packaged part's version, as PartVersionShown prints it or in
// hexadecimal after 0x. A database, program or news version may also be
// bare hexadecimal ("031300"). A setup version is decimal ("263"); refused
// as ambiguous are a leading zero ("0263"), hexadecimal digits without 0x
// ("10A"), and bare digits below 259, Zevra 4.1's first setup version,
// whose hexadecimal reading is not ("107", which as 0x107 is 263): a
// package with it ends every update with 8, so it can only be a slip. A
// signed 32-bit value other than -1, which means none.
bool ParsePartVersion(PartType type, std::string_view text, PackageVersion& version,
                      std::string& error);

// An installation's SetupVersion: decimal with an optional sign, or
// hexadecimal after 0x; a leading zero or hexadecimal digits without 0x are
// refused as ambiguous. A value that fits the registry's 32 bits. `error`
// says "setup version 'TEXT' ...".
bool ParseSetupVersion(std::string_view text, int32_t& version, std::string& error);

}  // namespace qdb::tool
