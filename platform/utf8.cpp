/*
 * Turns UTF-16 into UTF-8 one code point at a time: NextCodePoint joins surrogates, AppendUtf8
 * writes one to four bytes. The buffer form converts into a string first, so it can measure the
 * result before copying.
 */
#include "platform/utf8.h"

#include <string>

namespace qdb {
namespace {

// The code point starting at units[*i]; *i moves past it.
char32_t NextCodePoint(const char16_t* units, uint32_t count, uint32_t* i) {
  char32_t unit = units[(*i)++];
  bool high = unit >= 0xD800 && unit <= 0xDBFF;
  if (high && *i < count && units[*i] >= 0xDC00 && units[*i] <= 0xDFFF) {
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (units[(*i)++] - 0xDC00);
  }
  // Only the lone surrogate is used up; the unit after it is decoded on its own.
  if (unit >= 0xD800 && unit <= 0xDFFF) return 0xFFFD;
  return unit;
}

void AppendUtf8(char32_t c, std::string& out) {
  auto put = [&out](char32_t byte) { out += static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
    put(0xC0 | c >> 6);
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | c >> 12);
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | c >> 18);
    put(0x80 | (c >> 12 & 0x3F));
    put(0x80 | (c >> 6 & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string text;
  const auto count = static_cast<uint32_t>(units.size());
  for (uint32_t i = 0; i < count;) AppendUtf8(NextCodePoint(units.data(), count, &i), text);
  return text;
}

uint32_t Utf16ToUtf8(const char16_t* units, uint32_t count, char* out,
                     uint32_t outSize) {
  const std::string text = Utf16ToUtf8(std::u16string_view(units, count));
  // Nothing is written unless all of it fits; empty input returns 0 as well.
  if (text.size() > outSize) return 0;
  text.copy(out, text.size());
  return static_cast<uint32_t>(text.size());
}

}  // namespace qdb
