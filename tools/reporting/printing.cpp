/*
 * Makes text fit for a terminal and writes it. String arguments are converted to UTF-8 and escaped
 * one by one before formatting, so line ends in the format string survive while those in an
 * argument are shown as escapes. The finished text goes out through Write without being escaped
 * again. Error also keeps its message for a later JSON error object.
 */
#include "tools/reporting/printing.h"

#include <cstdarg>
#include <cstdint>

#include "platform/text_output.h"
#include "platform/utf8.h"

namespace qdb::tool {
namespace {

// The code point of the UTF-8 sequence at text[at] and its length; length 0
// when the bytes there are not UTF-8 (a stray or cut-short sequence, an
// overlong form, a surrogate, beyond U+10FFFF).
struct Decoded {
  char32_t point;
  size_t length;
};

// The lead byte sets the length, and each further byte adds six bits: C3 AD gives 0x03 << 6 | 0x2D
// = U+00ED. `smallest` rejects overlong forms: C0 8A decodes to 0x0A, below 0x80, so a line feed
// cannot pass in disguise.
Decoded DecodeUtf8(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length;
  char32_t point, smallest;
  if ((lead & 0xE0) == 0xC0) length = 2, point = lead & 0x1F, smallest = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, point = lead & 0x0F, smallest = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, point = lead & 0x07, smallest = 0x10000;
  else return {0, 0};
  // Checked before the continuation bytes are read, as they may lie past the end.
  if (text.size() - at < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    point = point << 6 | (byte(at + i) & 0x3F);
  }
  if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) return {0, 0};
  return {point, length};
}

// Characters that move the cursor, end a line or reorder what follows on a
// terminal, rather than show.
bool Hides(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x061C || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void AppendEscape(uint32_t value, std::string& out) {
  char escape[8];
  std::snprintf(escape, sizeof escape, value <= 0xFF ? "\\x%02X" : "\\u%04X", value);
  out += escape;
}

std::string lastError;

}  // namespace

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  for (size_t at = 0; at < utf8.size();) {
    const Decoded c = DecodeUtf8(utf8, at);
    if (c.length == 0) {
      // Moves on by a single byte, so the next one is tried as a new lead: C3 followed by "A"
      // shows as \xC3A.
      AppendEscape(static_cast<uint8_t>(utf8[at++]), out);
    } else if (Hides(c.point)) {
      AppendEscape(c.point, out);
      at += c.length;
    } else {
      out.append(utf8, at, c.length);
      at += c.length;
    }
  }
  return out;
}

namespace printing {

std::string Prepared(std::string_view narrow) { return EscapeControls(NarrowToUtf8(narrow)); }
std::string Prepared(std::u16string_view utf16) { return EscapeControls(Utf16ToUtf8(utf16)); }
std::string Prepared(Verbatim own) { return NarrowToUtf8(own.text); }

// The first pass measures, the second writes. Each needs its own va_list, since vsnprintf uses up
// the one it is given. A formatting error yields "".
std::string FormatPrepared(const char* format, ...) {
  va_list arguments, again;
  va_start(arguments, format);
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  std::string text(length > 0 ? length : 0, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  va_end(arguments);
  return text;
}

bool Write(FILE* out, std::string_view utf8) {
  return WriteText(out, utf8, RedirectedText::SystemCodePage);
}

void Error(const char* command, const std::string& message) {
  // Kept without the "qdbtool COMMAND: " prefix.
  lastError = message;
  Write(stderr, std::string("qdbtool ") + command + ": " + message + "\n");
}

void Warning(const char* command, const std::string& message) {
  Write(stderr, std::string("qdbtool ") + command + ": warning: " + message + "\n");
}

}  // namespace printing

const std::string& LastErrorMessage() { return lastError; }

}  // namespace qdb::tool
