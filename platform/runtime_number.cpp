/*
 * Reads hexadecimal text into 32-bit numbers. ScanHexText takes the sign, prefix and digits once,
 * and the two conversions differ only in how they bring its magnitude into range.
 */
#include "platform/runtime_number.h"

#include <cstdint>

namespace qdb {
namespace {

constexpr uint64_t kBeyond32Bits = uint64_t{1} << 32;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

HexText ScanHexText(const char* text) {
  HexText scan;
  while (IsSpace(*text)) ++text;
  scan.negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  // The prefix counts only with a digit behind it: in "0x" the 0 is read as the number and the
  // scan ends at the x.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && HexDigitValue(text[2]) >= 0) {
    text += 2;
  }
  for (int digit; (digit = HexDigitValue(*text)) >= 0; ++text) {
    scan.hasDigits = true;
    scan.magnitude = scan.magnitude * 16 + static_cast<uint64_t>(digit);
    // Holding the value at 2^32 keeps the next multiplication by 16 far inside 64 bits, however
    // long the text.
    if (scan.magnitude > kBeyond32Bits) scan.magnitude = kBeyond32Bits;
  }
  scan.end = text;
  return scan;
}

uint32_t HexToUnsigned(const char* text) {
  const HexText scan = ScanHexText(text);
  const uint32_t value =
      scan.magnitude >= kBeyond32Bits ? 0xFFFFFFFFu : static_cast<uint32_t>(scan.magnitude);
  return scan.negative ? 0u - value : value;
}

int32_t HexToSigned(const char* text) {
  const HexText scan = ScanHexText(text);
  if (scan.negative) {
    // 2^31 does not fit int32_t, so it is caught before the cast and negation.
    return scan.magnitude >= uint64_t{1} << 31 ? INT32_MIN
                                               : -static_cast<int32_t>(scan.magnitude);
  }
  return scan.magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(scan.magnitude);
}

}  // namespace qdb
