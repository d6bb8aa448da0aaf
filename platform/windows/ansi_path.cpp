/*
 * Finds a narrow spelling for a wide path. AnsiPath tries the path as it is and then its short
 * form, and each attempt must convert without loss and fit the length limit.
 */
#include "platform/windows/ansi_path.h"

#include "platform/windows/win32_api.h"

namespace qdb::windows {

bool ToAnsiExactly(const char16_t* wide, std::string& ansi) {
  constexpr uint32_t kNoBestFitChars = 0x400;
  const uint32_t codePage = win32::GetACP();
  // A code page that refuses flags gets neither the flag nor the usedDefault pointer.
  const bool strict = !win32::RefusesFlags(codePage);  // those two hold every character
  int usedDefault = 0;
  // Length -1 makes the call count the terminator too, so `size` includes it until pop_back.
  const int size = win32::WideCharToMultiByte(codePage, strict ? kNoBestFitChars : 0, wide, -1,
                                              nullptr, 0, nullptr, strict ? &usedDefault : nullptr);
  if (size <= 0 || usedDefault) return false;
  ansi.assign(static_cast<size_t>(size), '\0');
  win32::WideCharToMultiByte(codePage, strict ? kNoBestFitChars : 0, wide, -1, ansi.data(), size,
                             nullptr, strict ? &usedDefault : nullptr);
  ansi.pop_back();  // the terminator
  return !usedDefault;
}

namespace {

// `wide` as ToAnsiExactly gives it, within `longest` bytes once a trailing
// separator is dropped.
bool AnsiPathWithin(const char16_t* wide, std::string& ansi, size_t longest) {
  if (!ToAnsiExactly(wide, ansi)) return false;
  // Three characters are a drive's root such as C:\, which would mean something else without its
  // separator.
  if (ansi.size() > 3 && (ansi.back() == '\\' || ansi.back() == '/')) ansi.pop_back();
  return ansi.size() <= longest;
}

}  // namespace

bool AnsiPath(const char16_t* wide, std::string& ansi, size_t longest) {
  if (AnsiPathWithin(wide, ansi, longest)) return true;
  std::u16string shortPath(kMaxPath, u'\0');
  const uint32_t length = win32::GetShortPathNameW(wide, shortPath.data(), kMaxPath);
  // A buffer too small yields the size needed, not a length, hence the upper bound.
  return length > 0 && length < kMaxPath && AnsiPathWithin(shortPath.c_str(), ansi, longest);
}

}  // namespace qdb::windows
