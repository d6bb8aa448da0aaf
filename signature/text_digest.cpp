#include "signature/text_digest.h"

#include <cstring>

namespace qdb {
namespace {

// Kept bytes are gathered in a small buffer and fed to MD5 whenever it is
// full, so a digest needs no allocation and cannot fail, whatever the input
// size; long runs of kept bytes go to MD5 straight from the input. The size
// is a multiple of 64, so whole blocks go straight to MD5.
class KeptBytes {
 public:
  KeptBytes() { Md5Init(&context_); }

  // Room for at least 8 more bytes at next().
  uint8_t* next() {
    if (used_ > sizeof(buffer_) - 8) Flush();
    return buffer_ + used_;
  }
  void Advance(uint32_t count) { used_ += count; }
  void Append(const uint8_t* bytes, size_t count) {
    const bool direct = count >= 256;
    if (direct || used_ + count > sizeof(buffer_)) Flush();
    if (direct) {
      Md5Update(&context_, bytes, static_cast<int32_t>(count));
    } else {
      std::memcpy(buffer_ + used_, bytes, count);
      used_ += static_cast<uint32_t>(count);
    }
  }
  void Finish(uint8_t digest[kDigestSize]) {
    Flush();
    Md5Final(&context_, digest);
  }

 private:
  void Flush() {
    Md5Update(&context_, buffer_, static_cast<int32_t>(used_));
    used_ = 0;
  }

  Md5Context context_;
  uint32_t used_ = 0;
  uint8_t buffer_[4096];
};

inline bool IsText(uint8_t byte) { return static_cast<uint8_t>(byte - 0x20) < 0x60; }

// Nonzero when a byte of the word lies outside 0x20..0x7F: its high bit is
// set, or it is below 0x20 and so borrows in the subtraction.
inline uint64_t NonText(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  return (word | ((word - kSpaces) & ~word)) & kHigh;
}

// True when all `Words` x 8 bytes at p lie in 0x20..0x7F.
template <int Words>
inline bool AllText(const uint8_t* p) {
  uint64_t words[Words];
  std::memcpy(words, p, sizeof words);
  uint64_t any = 0;
  for (int i = 0; i < Words; ++i) any |= NonText(words[i]);
  return any == 0;
}

bool MarkerFollows(const uint8_t* next, const uint8_t* end, const char* marker,
                   size_t markerLength) {
  return static_cast<size_t>(end - next) >= markerLength &&
         std::memcmp(next, marker, markerLength) == 0;
}

// Appends the bytes 0x20..0x7F of [p, end) to `kept`.
void KeepText(KeptBytes& kept, const uint8_t* p, const uint8_t* end) {
  const uint8_t* run = p;  // start of the kept bytes not yet handed on
  while (end - p >= 8) {
    // Text comes in long runs: test 32 bytes at a time while it lasts.
    const int step = end - p >= 32 && AllText<4>(p) ? 32 : AllText<1>(p) ? 8 : 0;
    if (step != 0) {
      p += step;
      // Hand long runs on while they are still in the cache.
      if (p - run >= 4096) {
        kept.Append(run, p - run);
        run = p;
      }
      continue;
    }
    kept.Append(run, p - run);
    // Eight bytes one at a time, without a branch per byte.
    uint8_t* out = kept.next();
    uint32_t n = 0;
    for (int i = 0; i < 8; ++i) {
      out[n] = p[i];
      n += IsText(p[i]);
    }
    kept.Advance(n);
    p += 8;
    run = p;
  }
  kept.Append(run, p - run);
  uint8_t* out = kept.next();
  uint32_t n = 0;
  for (; p < end; ++p) {
    out[n] = *p;
    n += IsText(*p);
  }
  kept.Advance(n);
}

// The first CR or LF at or after p, or end.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    while (end - p >= 8 && AllText<1>(p)) p += 8;
    for (const uint8_t* stop = end - p > 8 ? p + 8 : end; p < stop; ++p) {
      if (*p == '\r' || *p == '\n') return p;
    }
    if (p == end) return end;
  }
}

}  // namespace

void TextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                uint32_t length) {
  KeptBytes kept;
  KeepText(kept, data, data + length);
  kept.Finish(digest);
}

void MarkedTextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                      uint32_t length, const char* marker) {
  if (marker == nullptr) {
    TextDigest(digest, data, length);
    return;
  }
  // Line by line: the byte at a line's start is consumed whatever it is;
  // the marker right after it drops the line; a CR or LF ends the line and
  // is dropped, and the byte after it starts the next line.
  const size_t markerLength = std::strlen(marker);
  const uint8_t* end = data + length;
  KeptBytes kept;
  for (const uint8_t* p = data; p < end;) {
    const bool skip = MarkerFollows(p + 1, end, marker, markerLength);
    const uint8_t* lineEnd = FindLineEnd(p + 1, end);
    if (!skip) KeepText(kept, p + 1, lineEnd);
    if (lineEnd == end) break;
    p = lineEnd + 1;
  }
  kept.Finish(digest);
}

}  // namespace qdb
