/*
 * Turns version numbers into text and strictly reads them back. The readers share one pipeline:
 * the text is split into sign, 0x prefix and digits, the digits are evaluated in a base, and the
 * caller then checks the range. Setup versions are evaluated in both bases, so that an ambiguous
 * spelling can be refused with both readings in the message. A failed parse returns false with
 * `error` filled and leaves the caller's `version` untouched.
 */
#include "tools/reporting/version_text.h"

#include <algorithm>

#include "platform/runtime_number.h"
#include "updater/product_discovery.h"
#include "updater/result_message.h"

namespace qdb::tool {
namespace {

bool IsHexText(std::string_view text) {
  for (char c : text) {
    if (HexDigitValue(c) < 0) return false;
  }
  return !text.empty();
}

// "MMMM-NN": the database version's two halves, as DatabaseVersionText writes them.
bool ParseDatabaseVersion(std::string_view text, int64_t& value) {
  // Without a dash, find gives npos, which the test for more than 4 rejects. The size test then
  // demands exactly two characters after the dash.
  const size_t dash = text.find('-');
  if (dash == 0 || dash > 4 || text.size() != dash + 3 || !IsHexText(text.substr(0, dash)) ||
      !IsHexText(text.substr(dash + 1))) {
    return false;
  }
  // At most six hexadecimal digits get here, so the value fits easily: "0313-00" becomes "031300",
  // which is 0x031300 or 201472.
  const std::string digits = std::string(text.substr(0, dash)) + std::string(text.substr(dash + 1));
  value = ScanHexText(digits.c_str()).magnitude;
  return true;
}

// A number as written: an optional sign, an optional 0x, the digits.
struct WrittenNumber {
  bool negative = false;
  bool hexPrefix = false;
  std::string_view digits;
};

// "-0x107" gives negative, hexPrefix and the digits "107". Nothing but a sign or prefix is false;
// a second sign stays in the digits, where ValueIn refuses it.
bool SplitNumber(std::string_view text, WrittenNumber& number) {
  number.negative = text.starts_with('-');
  if (number.negative || text.starts_with('+')) text.remove_prefix(1);
  number.hexPrefix = text.starts_with("0x") || text.starts_with("0X");
  if (number.hexPrefix) text.remove_prefix(2);
  number.digits = text;
  return !text.empty();
}

// The digits in `base`, signed; false for a digit beyond it. Values beyond
// 33 bits saturate.
bool ValueIn(const WrittenNumber& number, int base, int64_t& value) {
  uint64_t magnitude = 0;
  for (char c : number.digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return false;
    // Clamping at every digit keeps a long text from wrapping round to a small, plausible number.
    // 2^33 lies outside both the signed and the unsigned 32-bit range, so the callers' range
    // checks catch it.
    magnitude = std::min<uint64_t>(magnitude * static_cast<unsigned>(base) + digit, 1ull << 33);
  }
  value = number.negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

std::string Quoted(std::string_view kind, std::string_view text) {
  return std::string(kind) + " version '" + std::string(text) + "'";
}

// Decimal unless after 0x; what could be read either way is refused.
// `asHex` is how bare digits read in hexadecimal (`value` after 0x).
bool ParseSetupNumber(std::string_view text, int64_t& value, int64_t& asHex, std::string& error) {
  const std::string quoted = Quoted("setup", text);
  WrittenNumber number;
  // Base 16 accepts all decimal digits too, so a failure here means no number in either base, and
  // a later failure in base 10 can only come from the letters a to f.
  if (!SplitNumber(text, number) || !ValueIn(number, 16, asHex)) {
    error = quoted + " is not a number: decimal, as check and the updater show it (263), or "
                     "hexadecimal after 0x (0x107)";
    return false;
  }
  value = asHex;
  if (number.hexPrefix) return true;
  const std::string hex = "0x" + std::string(number.digits);
  if (!ValueIn(number, 10, value)) {
    error = quoted + " has hexadecimal digits without 0x: write " + hex + ", or " +
            std::to_string(asHex) + " in decimal";
    return false;
  }
  // A lone "0" is the same in both bases and passes. "0263" is refused, being 263 in decimal but
  // 611 in hexadecimal.
  if (number.digits.size() > 1 && number.digits[0] == '0') {
    error = quoted + " is ambiguous: setup versions are decimal, but a leading zero reads as "
                     "hexadecimal (" + hex + " is " + std::to_string(asHex) + "); write " +
            std::to_string(value) + ", or " + hex;
    return false;
  }
  return true;
}

}  // namespace

std::string DatabaseVersionShown(PackageVersion version) {
  return version == kNoVersion ? "none" : DatabaseVersionText(version);
}

std::string SetupVersionShown(int32_t version) {
  return version == kNoVersion ? "none" : std::to_string(version);
}

std::string PartVersionShown(PartType type, PackageVersion version) {
  return type == PartType::Setup ? SetupVersionShown(version) : DatabaseVersionShown(version);
}

bool ParsePartVersion(PartType type, std::string_view text, PackageVersion& version,
                      std::string& error) {
  int64_t value = 0;
  if (type == PartType::Setup) {
    int64_t asHex = 0;
    if (!ParseSetupNumber(text, value, asHex, error)) return false;
    // With a minimum of 259 this refuses bare 103 (0x103 is 259) to 258. After 0x both values are
    // equal, so the test cannot hold.
    if (value < kMinimumSetupVersion && asHex >= kMinimumSetupVersion) {
      // The comparison yields 0 or 1, which drops a leading plus; a negative number never gets
      // this far.
      const std::string hex = "0x" + std::string(text.substr(text.starts_with('+')));
      error = Quoted("setup", text) + " is ambiguous: " + std::to_string(value) + " is below " +
              std::to_string(kMinimumSetupVersion) + ", Zevra 4.1's first setup version (the " +
              "updater would end every run with 8), and " + hex + " is " +
              std::to_string(asHex) + "; write " + std::to_string(asHex) + ", or " + hex;
      return false;
    }
  } else if (WrittenNumber number;
             !ParseDatabaseVersion(text, value) &&
             !(SplitNumber(text, number) && ValueIn(number, 16, value))) {
    error = Quoted(PartTypeName(static_cast<int32_t>(type)), text) +
            " is not a hexadecimal number (031300, 0x00031300) or a version as 0313-00";
    return false;
  }
  const std::string quoted = Quoted(PartTypeName(static_cast<int32_t>(type)), text);
  if (value < INT32_MIN || value > INT32_MAX) {
    error = quoted + " does not fit a signed 32-bit value";
    return false;
  }
  if (value == kNoVersion) {
    error = quoted + " is -1, which means no version";
    return false;
  }
  version = static_cast<PackageVersion>(value);
  return true;
}

bool ParseSetupVersion(std::string_view text, int32_t& version, std::string& error) {
  int64_t value = 0, asHex = 0;
  if (!ParseSetupNumber(text, value, asHex, error)) return false;
  // The upper bound is the unsigned one, so 0xFFFFFFFF is accepted and the cast below stores it as
  // -1.
  if (value < INT32_MIN || value > UINT32_MAX) {
    error = Quoted("setup", text) + " does not fit 32 bits";
    return false;
  }
  version = static_cast<int32_t>(value);
  return true;
}

}  // namespace qdb::tool
