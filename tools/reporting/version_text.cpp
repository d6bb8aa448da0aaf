#include "tools/reporting/version_text.h"

#include <algorithm>

#include "platform/runtime_number.h"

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
  const size_t dash = text.find('-');
  if (dash == 0 || dash > 4 || text.size() != dash + 3 || !IsHexText(text.substr(0, dash)) ||
      !IsHexText(text.substr(dash + 1))) {
    return false;
  }
  const std::string digits = std::string(text.substr(0, dash)) + std::string(text.substr(dash + 1));
  value = ScanHexText(digits.c_str()).magnitude;
  return true;
}

// An optional sign, then digits in `base` (16 takes an optional 0x; 10 takes
// one only to switch to 16). Values beyond 33 bits saturate.
bool ParseSigned(std::string_view text, int base, int64_t& value) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0 || digit >= base) return false;
    magnitude = std::min<uint64_t>(magnitude * static_cast<unsigned>(base) + digit, 1ull << 33);
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

bool ParsePackageVersion(std::string_view text, PackageVersion& version, std::string& error) {
  const std::string quoted = "version '" + std::string(text) + "'";
  int64_t value = 0;
  if (!ParseDatabaseVersion(text, value) && !ParseSigned(text, 16, value)) {
    error = quoted + " is not a hexadecimal number (031300, 0x00031300) or a version as 0313-00";
    return false;
  }
  if (value < INT32_MIN || value > INT32_MAX) {
    error = quoted + " does not fit a signed 32-bit value";
    return false;
  }
  if (value == -1) {
    error = quoted + " is -1, which means no version";
    return false;
  }
  version = static_cast<PackageVersion>(value);
  return true;
}

bool ParseSetupVersion(std::string_view text, int32_t& version, std::string& error) {
  int64_t value = 0;
  if (!ParseSigned(text, 10, value)) {
    error = "--setup-version " + std::string(text) +
            " is not a number (decimal, or hexadecimal after 0x)";
    return false;
  }
  if (value < INT32_MIN || value > UINT32_MAX) {
    error = "--setup-version " + std::string(text) + " does not fit 32 bits";
    return false;
  }
  version = static_cast<int32_t>(value);
  return true;
}

}  // namespace qdb::tool
