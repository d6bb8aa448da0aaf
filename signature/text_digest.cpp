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

// True when all eight bytes of the word lie in 0x20..0x7F.
inline bool AllText(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  return (word & kHigh) == 0 && ((word - kSpaces) & ~word & kHigh) == 0;
}

bool MarkerFollows(const uint8_t* next, const uint8_t* end, const char* marker,
                   size_t markerLength) {
  return static_cast<size_t>(end - next) >= markerLength &&
         std::memcmp(next, marker, markerLength) == 0;
}

}  // namespace

void TextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                uint32_t length) {
  KeptBytes kept;
  const uint8_t* end = data + length;
  const uint8_t* run = data;  // start of the kept bytes not yet handed on
  const uint8_t* p = data;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if (AllText(word)) {
      p += 8;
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
  kept.Finish(digest);
}

void MarkedTextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                      uint32_t length, const char* marker) {
  if (marker == nullptr) {
    TextDigest(digest, data, length);
    return;
  }
  enum class State { LineStart, CopyLine, SkipLine };
  const size_t markerLength = std::strlen(marker);
  KeptBytes kept;
  State state = State::LineStart;
  for (const uint8_t* p = data; p < data + length; ++p) {
    const uint8_t byte = *p;
    const bool lineEnd = byte == '\r' || byte == '\n';
    switch (state) {
      case State::LineStart:
        state = MarkerFollows(p + 1, data + length, marker, markerLength)
                    ? State::SkipLine
                    : State::CopyLine;
        break;
      case State::CopyLine:
        if (lineEnd) {
          state = State::LineStart;
        } else if (IsText(byte)) {
          *kept.next() = byte;
          kept.Advance(1);
        }
        break;
      case State::SkipLine:
        if (lineEnd) state = State::LineStart;
        break;
    }
  }
  kept.Finish(digest);
}

}  // namespace qdb
