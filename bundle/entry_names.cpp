/*
 * Tests a name against a series of rules and returns the text for the first one it breaks, or null
 * when it passes them all. A separate set finds names that differ only in ASCII case, using the
 * same folding as the device name test.
 */
#include "bundle/entry_names.h"

#include <array>

#include "bundle/payload_format.h"

namespace qdb {
namespace {

// Independent of the locale: only a to z change, so 'a' (97) becomes 'A' (65).
char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string Folded(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

bool IsRefusedByte(unsigned char byte) {
  constexpr std::string_view kReserved = "/\\:*?\"<>|";
  return byte < 0x20 || byte == 0x7F || kReserved.find(static_cast<char>(byte)) != kReserved.npos;
}

// Windows takes the part before the first dot, trailing spaces dropped, as
// the device name whatever follows it.
bool IsDeviceName(std::string_view name) {
  // "nul.txt" and "con .x" give "NUL" and "CON". Without a dot, find returns npos and the whole
  // name is taken.
  std::string base = Folded(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL",
                                                        "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (base == device) return true;
  }
  // COM1 to COM9 match here, while COM0 and COM10 do not.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

// "LONGFI~1.QDB": where NTFS keeps short names, the short name of another
// entry's long name may be this one.
bool IsShortNameForm(std::string_view name) {
  // "backup~old.qdb" passes, as its base has 10 characters, and so does "a~b.tar.gz", as its
  // extension holds another dot.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = dot == name.npos ? "" : name.substr(dot + 1);
  return base.size() <= 8 && extension.size() <= 3 && extension.find('.') == extension.npos &&
         base.find('~') != base.npos;
}

}  // namespace

const char* EntryNameFault(std::string_view name) {
  static_assert(kMaxEntryNameLength == 133, "the text below names the length");
  // This has to come before the call to back() below, which is undefined on an empty view.
  if (name.empty()) return "is empty";
  if (name.size() > kMaxEntryNameLength) {
    return "is longer than 133 bytes, more than the stub can create under a usual temporary "
           "folder";
  }
  for (unsigned char byte : name) {
    if (byte >= 0x80) return "holds a byte outside ASCII, which Windows may take for another name";
    if (IsRefusedByte(byte)) return "holds a control character or one of / \\ : * ? \" < > |";
  }
  if (name.back() == '.' || name.back() == ' ') {  // also "." and ".."
    return "ends in a dot or a space, which Windows drops";
  }
  if (IsDeviceName(name)) return "is a device name on Windows";
  if (IsShortNameForm(name)) return "has the form of a short (8.3) name with a tilde";
  return nullptr;
}

bool IsPlainFileName(std::string_view name) { return EntryNameFault(name) == nullptr; }

// After "Data.qdb", adding "DATA.QDB" returns false, since both fold to the same string.
bool EntryNameSet::Add(std::string_view name) { return folded_.insert(Folded(name)).second; }

}  // namespace qdb
