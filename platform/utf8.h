// UTF-16 to UTF-8: the Linux build's ANSI code page, and the text of
// qdbtool's output on every system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qdb {

// Converts `count` code units into `out` (no terminator), an unpaired
// surrogate becoming U+FFFD as WideCharToMultiByte makes it. Returns the
// bytes written, or 0 when the result does not fit in `outSize`.
uint32_t Utf16ToUtf8(const char16_t* units, uint32_t count, char* out,
                     uint32_t outSize);
std::string Utf16ToUtf8(std::u16string_view units);

}  // namespace qdb
