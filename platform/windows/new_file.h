// A new file written through the runtime's descriptors, as qdbtool creates
// its files and the self-extractor its entries: created by the call that
// may also give it an access list naming the current user alone.
#pragma once

#include <cstdint>

namespace qdb::windows {

// FileCreation::CreateNewFile.
int CreateNewFile(const char* path, bool ownerOnly);

// The runtime's errno for the system error codes a file call gives.
int ErrnoFromSystemError(uint32_t code);

}  // namespace qdb::windows
