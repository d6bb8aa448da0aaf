// Versions as qdbtool's commands print them, read back by the others: what
// one command prints, every command that takes that quantity accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "package/part_records.h"

namespace qdb::tool {

// A packaged part's version: hexadecimal, with or without 0x and a sign
// ("031300", "0x00031300"), or a database version as inspect and check print
// it ("0313-00"). A signed 32-bit value other than -1, which means none.
bool ParsePackageVersion(std::string_view text, PackageVersion& version, std::string& error);

// SetupVersion as check prints it ("263 (0x107)"): decimal, or hexadecimal
// after 0x, with an optional sign; a leading zero is still decimal. A value
// that fits the registry's 32 bits.
bool ParseSetupVersion(std::string_view text, int32_t& version, std::string& error);

}  // namespace qdb::tool
