// The runtime's base-16 conversions (strtoul and strtol with base 16) as the
// Windows runtime makes them, with its 32-bit long, on every platform:
// leading white space, an optional sign, an optional 0x or 0X, then
// hexadecimal digits of either case up to the first other character.
#pragma once

#include <cstdint>

namespace qdb {

// 0..15 for a hexadecimal digit, -1 for anything else.
int HexDigitValue(char c);

struct HexText {
  bool negative = false;
  bool hasDigits = false;
  uint64_t magnitude = 0;  // stops growing at 2^32, beyond every 32-bit result
  const char* end = nullptr;  // the first character not taken
};
HexText ScanHexText(const char* text);

// strtoul(text, nullptr, 16): too large gives 0xFFFFFFFF, then a minus sign
// negates modulo 2^32; no digits give 0.
uint32_t HexToUnsigned(const char* text);

// strtol(text, nullptr, 16): saturates at INT32_MIN and INT32_MAX.
int32_t HexToSigned(const char* text);

}  // namespace qdb
