// Paths in the ANSI code page, which every call of the seam takes: a wide
// path that the code page cannot hold (a user name in another script) is
// named by its short (8.3) form instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qdb::windows {

// The longest path the wide calls give.
inline constexpr uint32_t kMaxPath = 32768;

// `wide` in the ANSI code page, when every character has its own code there
// (no best-fit stand-in, no default character).
bool ToAnsiExactly(const char16_t* wide, std::string& ansi);

// The path as an ANSI path of at most `longest` bytes, without a trailing
// separator (a drive's root keeps its own): as it is, else its short (8.3)
// form, which NTFS makes of ASCII characters where it keeps short names at
// all.
bool AnsiPath(const char16_t* wide, std::string& ansi, size_t longest = std::string::npos);

}  // namespace qdb::windows
