// What a payload entry may be called: a plain file name that means the same
// file, and only that file, on Windows and on Linux.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qdb {

// 1..133 bytes of printable ASCII (a byte above 0x7F could be a letter
// Windows folds to another name's, in a code page the writer cannot know);
// no separator, drive colon, wildcard or other character Windows refuses in
// a name; not "." or ".."; no trailing dot or space (Windows drops them);
// not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$),
// with any extension, in any case; not a short (8.3) name with a tilde.
bool IsPlainFileName(std::string_view name);
// Why `name` is not one, as the end of a sentence that names it ("is a
// device name on Windows"); nullptr when it is.
const char* EntryNameFault(std::string_view name);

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
