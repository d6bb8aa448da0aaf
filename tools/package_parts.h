// The parts qdbtool pack is given: "TYPE:NAME:VERSION" arguments or a
// manifest with one "TYPE NAME VERSION" per line. Versions are hexadecimal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/package_writer.h"

namespace qdb::tool {

// False with `error` set when the type is unknown, the name empty or the
// version not a hexadecimal number that fits a signed 32-bit value other
// than -1 (which means none).
bool ParsePartSpec(std::string_view spec, PackagePart& part, std::string& error);

// '#' starts a comment; blank lines are skipped. Errors name the line.
bool ParseManifest(std::string_view text, std::vector<PackagePart>& parts,
                   std::string& error);

}  // namespace qdb::tool
