// What a string-table lookup finds, in a module's resources or in the tables
// embedded into Linux builds.
#pragma once

#include <cstdint>

namespace qdb {

// A string-table block found in a module's resources: 16 entries of a
// 16-bit count and that many UTF-16LE code units. Lives as long as the module.
struct ResourceBlock {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

}  // namespace qdb
