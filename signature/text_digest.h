// Digests of text content: a text signature must not depend on line ends,
// tabs or bytes above 0x7F, and a marked-text digest also leaves out the
// lines that carry a caller-given marker right after their first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "signature/md5.h"

namespace qdb {

// MD5 of the bytes 0x20..0x7F of the input, in order.
void TextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                uint32_t length);

// With a null marker, TextDigest. Otherwise the MD5 of what the line filter
// keeps: the first byte of every line is consumed, and when the marker
// follows it the whole line is dropped; of the other lines the bytes
// 0x20..0x7F are kept.
void MarkedTextDigest(uint8_t digest[kDigestSize], const uint8_t* data,
                      uint32_t length, const char* marker);

// How the bytes are filtered: a word at a time anywhere, or 16 bytes at a
// time where the processor has SSE2. Both give the same digests; the
// functions above use the best one, tests check each one that runs here.
enum class TextFilter { kPortable, kSse2 };
TextFilter BestTextFilter();
bool TextFilterRuns(TextFilter filter);
void MarkedTextDigest(TextFilter filter, uint8_t digest[kDigestSize],
                      const uint8_t* data, uint32_t length, const char* marker);

// MarkedTextDigest (TextDigest with a null marker) of content handed over
// in pieces, so that content of any size is digested in fixed memory.
class MarkedTextDigester {
 public:
  explicit MarkedTextDigester(const char* marker);
  ~MarkedTextDigester();
  MarkedTextDigester(const MarkedTextDigester&) = delete;
  MarkedTextDigester& operator=(const MarkedTextDigester&) = delete;

  // Digests the next bytes of the content and returns how many it used.
  // Whether a line is dropped depends on the marker's length in bytes after
  // its start, so a piece may stop short of up to that many bytes; hand
  // those again in front of the next piece. The `last` piece is used whole.
  size_t Take(const uint8_t* data, size_t length, bool last);
  void Finish(uint8_t digest[kDigestSize]);

  // Bytes Take may leave unused: the marker's length.
  size_t Lookahead() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qdb
