// Writes a bundle's payload after its stub, for qdbtool. The updater does not
// link it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/payload_format.h"

namespace qdb {

// One file for the payload: its name there and where it lies now.
struct PayloadFile {
  std::string name;
  std::string path;
};

// Writes the entries of `files` (the updater, named `updaterName`, first),
// the padding and the footer to `out`, whose first byte lands at file
// offset `payloadOffset` (the stub's length), so that the whole file's
// length is a multiple of 8. An entry is deflated when that saves at least
// an eighth of its size, else stored. Each file is read twice (measured,
// then written), a piece at a time. `entries` receives what was written,
// their data offsets included. False with `error` when a name is refused,
// a file cannot be read or changes meanwhile, the output fails, or the
// bundle would reach 2 GiB.
bool WritePayload(std::ostream& out, uint64_t payloadOffset, const std::vector<PayloadFile>& files,
                  std::string_view updaterName, std::vector<PayloadEntry>& entries,
                  std::string& error);

}  // namespace qdb
