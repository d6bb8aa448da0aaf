#include "signature/text_digest.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
// x64 always has SSE2, but the i686 builds may run on processors without it
// (32-bit Windows does), so the vector filter is compiled for SSE2 on its
// own and chosen by the processor at run time.
#define QDB_TEXT_SSE2 1
#define QDB_SSE2 __attribute__((target("sse2")))
#endif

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
// byte is kept and that byte skipped, or, with Lines, a CR or LF
// ends the copy. May write up to 7 bytes past what it keeps. Returns where
// it stopped.
template <bool Lines>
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
    if constexpr (Lines) {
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
    if (Lines && IsLineEnd(*p)) return p;
    *out = *p;
    out += IsText(*p);
  }
  return end;
}

// The marker, with its first bytes (up to 8) as a word and their mask, so
// that the vector filter tests a line for it with one compare.
struct Marker {
  explicit Marker(const char* marker)
      : text(marker), length(marker != nullptr ? std::strlen(marker) : 0) {
    const size_t known = length < 8 ? length : 8;
    uint8_t mask[8] = {};
    std::memset(mask, 0xff, known);
    std::memcpy(&prefixMask, mask, 8);
    if (known != 0) std::memcpy(&prefix, text, known);
  }

  // Whether the marker may start at p, of which 8 bytes are readable: its
  // first bytes are there. Only MarkerFollows is exact.
  bool MayStartAt(const uint8_t* p) const {
    return ((LoadWord(p) ^ prefix) & prefixMask) == 0;
  }

  const char* text;
  size_t length;
  uint64_t prefix = 0;
  uint64_t prefixMask = 0;
};

#ifdef QDB_TEXT_SSE2
// Copies the first `count` bytes of p to `out` but those flagged in `drop`,
// without a branch per byte; returns the end of the copy.
inline uint8_t* CopyKept(uint8_t* out, const uint8_t* p, uint32_t count, uint32_t drop) {
  for (uint32_t i = 0; i < count; ++i) {
    *out = p[i];
    out += (~drop >> i) & 1;
  }
  return out;
}

inline QDB_SSE2 uint32_t ByteMask(__m128i flags) {
  return static_cast<uint32_t>(_mm_movemask_epi8(flags));
}

// CopyText 16 bytes at a time. Each block's dropped bytes become a bit mask;
// in text they are mostly one run (a CR LF), which two overlapping stores
// close up without a branch that depends on where the run lies. With Lines
// the filter also goes on through a line end whose next line is not marked
// (the run then takes in the consumed first byte of that line), and stops,
// like CopyText, at a line end that needs the caller: another one in the
// same block, one in its last byte, or a line that may carry the marker.
// May write up to 32 bytes past what it keeps.
template <bool Lines>
QDB_SSE2 const uint8_t* CopyTextSse2(uint8_t*& out, const uint8_t* p,
                                     const uint8_t* pause, const uint8_t* end,
                                     const Marker& marker) {
  // In a local, since every byte stored through `out` might alias `out`.
  uint8_t* to = out;
  const __m128i belowText = _mm_set1_epi8(0x1f);
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // A block reads up to 32 bytes: its own and those after a dropped run.
  const uint8_t* blocksEnd = end - p >= 32 ? end - 31 : p;
  const uint8_t* limit = pause < blocksEnd ? pause : blocksEnd;
  while (p < limit) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // As signed bytes, 0x80..0xFF are negative: text is what exceeds 0x1F.
    uint32_t drop = ~ByteMask(_mm_cmpgt_epi8(bytes, belowText)) & 0xffff;
    if constexpr (Lines) {
      const uint32_t ends =
          ByteMask(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
      const uint32_t lineEnd = static_cast<uint32_t>(std::countr_zero(ends | 0x10000));
      // Without a branch on whether the block holds a line end at all.
      const bool callerEnds = (ends >> lineEnd > 3) | (lineEnd == 15) |
                              ((lineEnd < 15) & marker.MayStartAt(p + lineEnd + 2));
      if (callerEnds) {
        out = CopyKept(to, p, lineEnd, drop);
        return p + lineEnd;
      }
      drop = (drop | 2u << lineEnd) & 0xffff;
    }
    const uint32_t first = static_cast<uint32_t>(std::countr_zero(drop | 0x10000));
    const uint32_t run = static_cast<uint32_t>(std::countr_zero(~(drop >> first)));
    if ((drop >> first >> run) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + first),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first + run)));
      to += 16 - run;
    } else {
      to = CopyKept(to, p, 16, drop);
    }
    p += 16;
  }
  out = to;
  return p < pause ? CopyText<Lines>(out, p, pause, end) : p;
}

bool ProcessorHasSse2() {
#ifdef __SSE2__
  return true;
#else
  unsigned int a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE2) != 0;
#endif
}
#endif

// The filter's copy step: stops like CopyText, not necessarily at the same
// line end.
template <bool Lines>
const uint8_t* CopyWith(TextFilter filter, uint8_t*& out, const uint8_t* p,
                        const uint8_t* pause, const uint8_t* end,
                        const Marker& marker) {
#ifdef QDB_TEXT_SSE2
  if (filter == TextFilter::kSse2) return CopyTextSse2<Lines>(out, p, pause, end, marker);
#endif
  return CopyText<Lines>(out, p, pause, end);
}

// Kept bytes are gathered in a small buffer and handed to MD5 a block at a
// time as they come, so filtering and hashing interleave finely enough for
// the processor to overlap them, and a digest needs no allocation and
// cannot fail, whatever the input size.
class KeptBytes {
 public:
  KeptBytes(TextFilter filter, const Marker& marker) : filter_(filter), marker_(marker) {
    Md5Init(&context_);
  }

  // Keeps the text of [p, end) up to its end or, with Lines, a line end
  // the filter leaves to the caller; returns where it stopped.
  template <bool Lines>
  const uint8_t* Keep(const uint8_t* p, const uint8_t* end) {
    for (;;) {
      const uint8_t* pause = end - p > std::ptrdiff_t{kPiece} ? p + kPiece : end;
      uint8_t* out = buffer_ + used_;
      p = CopyWith<Lines>(filter_, out, p, pause, end, marker_);
      used_ = static_cast<uint32_t>(out - buffer_);
      HashWholeBlocks();
      if (p == end || (Lines && IsLineEnd(*p))) return p;
    }
  }

  void Finish(uint8_t digest[kDigestSize]) {
    Md5Update(&context_, buffer_ + hashed_, static_cast<int32_t>(used_ - hashed_));
    Md5Final(&context_, digest);
  }

 private:
  static constexpr uint32_t kPiece = 128;  // input filtered between hashes
  static constexpr uint32_t kSize = 4096;

  void HashWholeBlocks() {
    const uint32_t whole = (used_ - hashed_) & ~63u;
    Md5Update(&context_, buffer_ + hashed_, static_cast<int32_t>(whole));
    hashed_ += whole;
    // Room for the next piece: a copy reads under kPiece + 16 bytes, keeps
    // at most as many and stores up to 32 bytes past the last one it keeps.
    if (used_ > kSize - kPiece - 64) {
      std::memmove(buffer_, buffer_ + hashed_, used_ - hashed_);
      used_ -= hashed_;
      hashed_ = 0;
    }
  }

  const TextFilter filter_;
  const Marker& marker_;
  Md5Context context_;
  uint32_t used_ = 0;    // bytes kept in the buffer
  uint32_t hashed_ = 0;  // of which handed to MD5
  uint8_t buffer_[kSize];
};

bool MarkerFollows(const uint8_t* next, const uint8_t* end, const Marker& marker) {
  return static_cast<size_t>(end - next) >= marker.length &&
         std::memcmp(next, marker.text, marker.length) == 0;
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

// Where the line filter stands between two pieces of content.
enum class LinePart { Start, Kept, Dropped };

// The line filter over [p, end): the byte at a line's start is consumed
// whatever it is; the marker right after it drops the line; a CR or LF ends
// the line and is dropped, and the byte after it starts the next line.
// Unless `last`, stops at a line start whose marker test needs bytes beyond
// `end`; returns where it stopped.
const uint8_t* FilterLines(KeptBytes& kept, LinePart& part, const uint8_t* p,
                           const uint8_t* end, const Marker& marker, bool last) {
  while (p < end) {
    if (part == LinePart::Start) {
      if (!last && static_cast<size_t>(end - p) <= marker.length) return p;
      part = MarkerFollows(p + 1, end, marker) ? LinePart::Dropped : LinePart::Kept;
      ++p;
    }
    p = part == LinePart::Dropped ? FindLineEnd(p, end) : kept.Keep<true>(p, end);
    if (p == end) break;
    ++p;
    part = LinePart::Start;
  }
  return end;
}

}  // namespace

TextFilter BestTextFilter() {
#ifdef QDB_TEXT_SSE2
  static const bool hasSse2 = ProcessorHasSse2();
  if (hasSse2) return TextFilter::kSse2;
#endif
  return TextFilter::kPortable;
}

bool TextFilterRuns(TextFilter filter) {
  return filter == TextFilter::kPortable || filter == BestTextFilter();
}

void TextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                uint32_t length) {
  MarkedTextDigest(BestTextFilter(), digest, data, length, nullptr);
}

void MarkedTextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                      uint32_t length, const char* marker) {
  MarkedTextDigest(BestTextFilter(), digest, data, length, marker);
}

void MarkedTextDigest(TextFilter filter, uint8_t digest[kDigestSize],
                      const uint8_t* data, uint32_t length, const char* marker) {
  const Marker lineMarker(marker);
  KeptBytes kept(filter, lineMarker);
  const uint8_t* end = data + length;
  if (marker == nullptr) {
    kept.Keep<false>(data, end);
    kept.Finish(digest);
    return;
  }
  LinePart part = LinePart::Start;
  FilterLines(kept, part, data, end, lineMarker, true);
  kept.Finish(digest);
}

struct MarkedTextDigester::State {
  explicit State(const char* text) : marker(text), kept(BestTextFilter(), marker) {}
  const Marker marker;  // before `kept`, which refers to it
  KeptBytes kept;
  LinePart part = LinePart::Start;
};

MarkedTextDigester::MarkedTextDigester(const char* marker) : state_(new State(marker)) {}

MarkedTextDigester::~MarkedTextDigester() = default;

size_t MarkedTextDigester::Take(const uint8_t* data, size_t length, bool last) {
  State& s = *state_;
  if (s.marker.text == nullptr) {
    s.kept.Keep<false>(data, data + length);
    return length;
  }
  return static_cast<size_t>(FilterLines(s.kept, s.part, data, data + length, s.marker, last) -
                             data);
}

void MarkedTextDigester::Finish(uint8_t digest[kDigestSize]) { state_->kept.Finish(digest); }

size_t MarkedTextDigester::Lookahead() const { return state_->marker.length; }

}  // namespace qdb
