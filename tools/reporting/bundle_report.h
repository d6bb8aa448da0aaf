// What qdbtool inspect shows of a bundle: the stub's verdict on the whole
// file, the entries, and the embedded updater as inspect shows an updater.
#pragma once

#include <string>

#include "bundle/bundle_file.h"

namespace qdb::tool {

// Why the stub would end with 2: "" when it goes on.
std::string BundleRefusal(const BundleReport& bundle);

// Prints the report and returns the exit code: 0 when the bundle and its
// updater accept themselves, 1 when the bundle is not signed yet (and
// otherwise sound), kExitInput when the stub or the updater would refuse.
// With `json` one object.
// `head` is the file's start, as IsBundleFile takes it.
int ReportBundle(const char* path, const std::string& head, bool json);

}  // namespace qdb::tool
