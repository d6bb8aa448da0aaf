// The marked-text digest with an arbitrary marker, through each filter that
// runs on this processor and in pieces, checked against a plain byte-by-byte
// rendering of the line filter.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "signature/md5.h"
#include "signature/text_digest.h"

using namespace qdb;

namespace {

bool IsText(uint8_t c) { return c >= 0x20 && c <= 0x7f; }

// What the filter keeps: the first byte of each line is consumed, a line
// whose next bytes are the marker is dropped, other lines keep their text.
std::string Kept(const uint8_t* data, size_t size, const char* marker) {
  std::string kept;
  const size_t markerLength = marker ? std::strlen(marker) : 0;
  bool lineStart = marker != nullptr, skip = false;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (lineStart) {
      skip = size - i - 1 >= markerLength && std::memcmp(data + i + 1, marker, markerLength) == 0;
      lineStart = false;
    } else if (marker && (c == '\r' || c == '\n')) {
      lineStart = true;
    } else if (!skip && IsText(c)) {
      kept += static_cast<char>(c);
    }
  }
  return kept;
}

// The sizes of the pieces a file's content arrives in: varying from one
// piece to the next, from 1 byte up to `largest`.
class PieceSizes {
 public:
  PieceSizes(size_t largest, uint32_t seed) : largest_(largest), state_(seed) {}
  size_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return 1 + (state_ >> 8) % largest_;
  }

 private:
  size_t largest_;
  uint32_t state_;
};

// The digest of the content handed over in pieces, as a file is read: the
// bytes a piece leaves go again in front of the next.
void InPieces(uint8_t digest[kDigestSize], const uint8_t* content, size_t size,
              const char* marker, PieceSizes sizes) {
  MarkedTextDigester digester(marker);
  std::string held;
  size_t at = 0;
  do {
    const size_t n = std::min(sizes.Next(), size - at);
    held.append(reinterpret_cast<const char*>(content + at), n);
    at += n;
    const size_t used =
        digester.Take(reinterpret_cast<const uint8_t*>(held.data()), held.size(), at == size);
    if (at == size ? used != held.size() : held.size() - used > digester.Lookahead()) std::abort();
    held.erase(0, used);
  } while (at < size);
  digester.Finish(digest);
}

}  // namespace

// The first byte sets the marker's length (its value mod 22: 0..20, or 21
// for none; markers longer than 8 bytes take another path in the vector
// filter, and the longest make pieces hold back more bytes). The second sets the largest piece (3 times its value, plus
// 1: up to 766 bytes, past the 32 the vector filter needs and the 128 after
// which it pauses), the third seeds the sizes of the pieces. The marker
// follows, the content is the rest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 3;
  if (size < kHeader || size > UINT32_MAX) return 0;
  const size_t length = data[0] % 22;
  const bool none = length == 21;
  if (size - kHeader < (none ? 0 : length)) return 0;
  const std::string markerText(reinterpret_cast<const char*>(data + kHeader), none ? 0 : length);
  const char* marker = none ? nullptr : markerText.c_str();
  const uint8_t* content = data + kHeader + markerText.size();
  const size_t contentSize = size - kHeader - markerText.size();

  uint8_t expected[kDigestSize];
  const std::string kept = Kept(content, contentSize, marker);
  Md5Digest(expected, reinterpret_cast<const uint8_t*>(kept.data()),
            static_cast<uint32_t>(kept.size()));
  for (TextFilter filter : {TextFilter::kPortable, TextFilter::kSse2}) {
    if (!TextFilterRuns(filter)) continue;
    uint8_t digest[kDigestSize];
    MarkedTextDigest(filter, digest, content, static_cast<uint32_t>(contentSize), marker);
    if (std::memcmp(digest, expected, kDigestSize) != 0) std::abort();
  }
  uint8_t digest[kDigestSize];
  InPieces(digest, content, contentSize, marker, PieceSizes(1 + size_t{data[1]} * 3, data[2]));
  if (std::memcmp(digest, expected, kDigestSize) != 0) std::abort();
  return 0;
}
