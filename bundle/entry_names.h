// What a payload entry may be called: a plain file name that means the same
// file, and only that file, on Windows and on Linux.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qdb {

// 1..255 bytes; no separator, drive colon, wildcard or other character
// Windows refuses in a name, no control byte; not "." or ".."; no trailing
// dot or space (Windows drops them); not a device name (CON, PRN, AUX, NUL,
// COM1-9, LPT1-9, CONIN$, CONOUT$), with any extension, in any case.
bool IsPlainFileName(std::string_view name);

// The names of one payload, compared without regard to ASCII letter case,
// as Windows compares them.
class EntryNameSet {
 public:
  // False when an equal name was added before.
  bool Add(std::string_view name);

 private:
  std::set<std::string> folded_;
};

}  // namespace qdb
