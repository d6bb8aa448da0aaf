// The parts a package description names, each with its type, file name and version,
// for reports that look beyond the two records the update run keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qdb {

struct NamedPart {
  std::string type;  // as written in TYPE
  std::string name;  // as written in NAME: the part's file in the storage folder
  int32_t version = -1;  // VERS, or -1 when it is absent or not 4 bytes
};

// The PART chunks of inflated description data that hold a NAME, in order.
// Stops at the first chunk that runs past its end.
std::vector<NamedPart> ListNamedParts(uint8_t* data, uint32_t size);

}  // namespace qdb
