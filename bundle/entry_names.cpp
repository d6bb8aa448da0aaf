#include "bundle/entry_names.h"

#include <array>

#include "bundle/payload_format.h"

namespace qdb {
namespace {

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

// COM and LPT take a digit 1-9, or the superscripts 1, 2, 3 of the ANSI
// code page, which Windows also reads as device numbers.
bool IsDeviceDigit(unsigned char byte) {
  return (byte >= '1' && byte <= '9') || byte == 0xB9 || byte == 0xB2 || byte == 0xB3;
}

// Windows takes the part before the first dot, trailing spaces dropped, as
// the device name whatever follows it.
bool IsDeviceName(std::string_view name) {
  std::string base = Folded(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL",
                                                        "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         IsDeviceDigit(static_cast<unsigned char>(base[3]));
}

}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxEntryNameLength) return false;
  for (unsigned char byte : name) {
    if (IsRefusedByte(byte)) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;  // also "." and ".."
  return !IsDeviceName(name);
}

bool EntryNameSet::Add(std::string_view name) { return folded_.insert(Folded(name)).second; }

}  // namespace qdb
