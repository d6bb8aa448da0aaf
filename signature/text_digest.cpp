#include "signature/text_digest.h"

#include <bit>
#include <cstring>

namespace qdb {
namespace {

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kSpaces = 0x2020202020202020ull;

inline bool IsText(uint8_t byte) { return static_cast<uint8_t>(byte - 0x20) < 0x60; }
inline bool IsLineEnd(uint8_t byte) { return byte == '\r' || byte == '\n'; }

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The high bit of each byte of the word outside 0x20..0x7F: set above 0x7F,
// or borrowed below 0x20. A borrow may also flag the byte after a low one,
// so only the first flagged byte is exact.
inline uint64_t NonText(uint64_t word) {
  return (word | ((word - kSpaces) & ~word)) & kHighBits;
}

// How many bytes, in memory order, come before the first flagged one.
inline uint32_t BytesBefore(uint64_t flags) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<uint32_t>(std::countr_zero(flags)) / 8;
  } else {
    return static_cast<uint32_t>(std::countl_zero(flags)) / 8;
  }
}

// Copies the bytes 0x20..0x7F of [p, end) to `out`, a word at a time: a
// word of text is stored whole; otherwise the text before its first other
// byte is kept and that byte skipped, or, with StopAtLineEnd, a CR or LF
// ends the copy. May write up to 7 bytes past what it keeps. Returns where
// it stopped.
template <bool StopAtLineEnd>
const uint8_t* CopyText(uint8_t*& out, const uint8_t* p, const uint8_t* pause,
                        const uint8_t* end) {
  // Before wordsEnd a whole word remains; before limit, also p < pause.
  const uint8_t* wordsEnd = end - p >= 8 ? end - 7 : p;
  const uint8_t* limit = pause < wordsEnd ? pause : wordsEnd;
  while (p < limit) {
    const uint64_t word = LoadWord(p);
    const uint64_t nonText = NonText(word);
    std::memcpy(out, &word, 8);
    if (nonText == 0) {
      out += 8;
      p += 8;
      continue;
    }
    if constexpr (StopAtLineEnd) {
      const uint32_t text = BytesBefore(nonText);
      out += text;
      p += text;
      if (IsLineEnd(*p)) return p;
      ++p;
    } else {
      // The whole word byte by byte, without a branch per byte.
      for (int i = 0; i < 8; ++i) {
        *out = p[i];
        out += IsText(p[i]);
      }
      p += 8;
    }
  }
  if (p < wordsEnd) return p;  // paused
  for (; p < end; ++p) {
    if (StopAtLineEnd && IsLineEnd(*p)) return p;
    *out = *p;
    out += IsText(*p);
  }
  return end;
}

// Kept bytes are gathered in a small buffer and handed to MD5 a block at a
// time as they come, so filtering and hashing interleave finely enough for
// the processor to overlap them, and a digest needs no allocation and
// cannot fail, whatever the input size.
class KeptBytes {
 public:
  KeptBytes() { Md5Init(&context_); }

  // Keeps the text of [p, end) up to its end or, with StopAtLineEnd, its
  // first CR or LF; returns where it stopped.
  template <bool StopAtLineEnd>
  const uint8_t* Keep(const uint8_t* p, const uint8_t* end) {
    for (;;) {
      const uint8_t* pause = end - p > kPiece ? p + kPiece : end;
      uint8_t* out = buffer_ + used_;
      p = CopyText<StopAtLineEnd>(out, p, pause, end);
      used_ = static_cast<uint32_t>(out - buffer_);
      HashWholeBlocks();
      if (p == end || (StopAtLineEnd && IsLineEnd(*p))) return p;
    }
  }

  void Finish(uint8_t digest[kDigestSize]) {
    Md5Update(&context_, buffer_ + hashed_, static_cast<int32_t>(used_ - hashed_));
    Md5Final(&context_, digest);
  }

 private:
  static constexpr uint32_t kPiece = 64;  // input filtered between hashes
  static constexpr uint32_t kSize = 4096;

  void HashWholeBlocks() {
    const uint32_t whole = (used_ - hashed_) & ~63u;
    Md5Update(&context_, buffer_ + hashed_, static_cast<int32_t>(whole));
    hashed_ += whole;
    // Room for the next piece: a copy reads under kPiece + 16 bytes, keeps
    // at most as many and stores a word past the last one it keeps.
    if (used_ > kSize - kPiece - 32) {
      std::memmove(buffer_, buffer_ + hashed_, used_ - hashed_);
      used_ -= hashed_;
      hashed_ = 0;
    }
  }

  Md5Context context_;
  uint32_t used_ = 0;    // bytes kept in the buffer
  uint32_t hashed_ = 0;  // of which handed to MD5
  uint8_t buffer_[kSize];
};

bool MarkerFollows(const uint8_t* next, const uint8_t* end, const char* marker,
                   size_t markerLength) {
  return static_cast<size_t>(end - next) >= markerLength &&
         std::memcmp(next, marker, markerLength) == 0;
}

// The first CR or LF at or after p, or end.
const uint8_t* FindLineEnd(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    while (end - p >= 8 && NonText(LoadWord(p)) == 0) p += 8;
    for (const uint8_t* stop = end - p > 8 ? p + 8 : end; p < stop; ++p) {
      if (IsLineEnd(*p)) return p;
    }
    if (p == end) return end;
  }
}

}  // namespace

void TextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                uint32_t length) {
  KeptBytes kept;
  kept.Keep<false>(data, data + length);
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
    const uint8_t* lineEnd = MarkerFollows(p + 1, end, marker, markerLength)
                                 ? FindLineEnd(p + 1, end)
                                 : kept.Keep<true>(p + 1, end);
    if (lineEnd == end) break;
    p = lineEnd + 1;
  }
  kept.Finish(digest);
}

}  // namespace qdb
