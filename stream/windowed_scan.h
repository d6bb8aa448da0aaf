// A search through the start of a stream of any size in one piece of
// memory: the bytes come in windows, each holding the last bytes of the one
// before, so that a match cut by a piece's end is whole in the next window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stream/byte_stream.h"

namespace qdb {

// Calls `scan(window, limit)` over the first `length` bytes of `stream`, from
// its start: `scan` takes the matches (of at most `overlap` + 1 bytes) that
// begin before `limit`, since the others come again at the start of the next
// window, and returns false once it has seen enough. False when the stream
// cannot be read.
template <typename Scan>
bool ScanInWindows(ByteStream& stream, uint32_t length, size_t overlap, Scan&& scan) {
  constexpr uint32_t kPiece = 1 << 20;
  std::string window;
  stream.Seek(0, SeekOrigin::Begin);
  for (uint32_t left = length; left > 0;) {
    const size_t kept = window.size();
    window.resize(kept + std::min(left, kPiece));
    uint32_t got = 0;
    if (!stream.Read(reinterpret_cast<uint8_t*>(window.data() + kept),
                     static_cast<uint32_t>(window.size() - kept), &got) ||
        got == 0) {
      return false;
    }
    window.resize(kept + got);
    left -= got;
    const size_t limit = left == 0 ? window.size() : window.size() - std::min(overlap, window.size());
    if (!scan(std::string_view(window), limit)) return true;
    window.erase(0, limit);
  }
  return true;
}

}  // namespace qdb
