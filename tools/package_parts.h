// The parts qdbtool pack is given: "TYPE:NAME:VERSION" arguments or a
// manifest with one "TYPE NAME VERSION" per line. Versions are read as
// version_text.h's ParsePartVersion reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/package_writer.h"

namespace qdb::tool {

// False with `error` set when the type is unknown, the name empty or the
// version unusable.
bool ParsePartSpec(std::string_view spec, PackagePart& part, std::string& error);

// '#' starts a comment; blank lines are skipped. Errors name the line; a
// manifest without a part is refused.
bool ParseManifest(std::string_view text, std::vector<PackagePart>& parts,
                   std::string& error);

// What the updater would misread in a package of `parts` whose output is
// `output`. Errors: two parts of one type (the updater keeps only the
// last). Warnings: no setup part, or one below Zevra 4.1's first setup
// version (the updater ends every run on such a package with 8); a part
// name a bundle could not carry (not a plain file name, or another's letter
// case aside: a part's, the description's or the updater's); and a part
// name with no file of that name beside the output, where the product's
// installer looks for it, or something other than a file there.
struct PartFindings {
  std::vector<std::string> errors, warnings;
};
PartFindings CheckParts(const std::vector<PackagePart>& parts, const std::string& output);

}  // namespace qdb::tool
