// Inputs shared by the benchmarks, made once from a fixed seed so every run
// measures the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdb::bench {

// ASCII text of exactly `size` bytes: words in lines of 20 to 100
// characters ended by CR LF, with a ';' comment line now and then, the
// shape of a signed text file.
std::string TextLines(size_t size);

inline const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

}  // namespace qdb::bench
