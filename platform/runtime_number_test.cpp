/*
 * Checks both conversions against one table of texts, then the scan's own fields, which the
 * conversions do not return.
 */
#include "platform/runtime_number.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

TEST(RuntimeNumber, ReadsBase16AsTheRuntimeDoes) {
  // The two results part at the limits: "-80000001" wraps to 0 - 0x80000001 = 0x7FFFFFFF unsigned,
  // but saturates at INT32_MIN signed.
  const struct {
    const char* text;
    uint32_t asUnsigned;
    int32_t asSigned;
  } cases[] = {
      {"405", 0x405, 0x405},
      {"  \t0x41b", 0x41B, 0x41B},
      {"+1f", 0x1F, 0x1F},
      {"-10", 0xFFFFFFF0, -0x10},
      {"-1", 0xFFFFFFFF, -1},
      {"ab-1", 0xAB, 0xAB},
      {"xyz", 0, 0},
      {"", 0, 0},
      {"0x", 0, 0},
      {"FFFFFFFF", 0xFFFFFFFF, INT32_MAX},
      {"80000000", 0x80000000, INT32_MAX},
      {"-80000000", 0x80000000, INT32_MIN},
      {"-80000001", 0x7FFFFFFF, INT32_MIN},
      {"1000000405", 0xFFFFFFFF, INT32_MAX},
      {"-FBFB", 0xFFFF0405, -0xFBFB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HexToUnsigned(c.text), c.asUnsigned) << c.text;
    EXPECT_EQ(HexToSigned(c.text), c.asSigned) << c.text;
  }
}

TEST(RuntimeNumber, ScanStopsAtTheFirstOtherCharacter) {
  const char text[] = " -0x1fz";
  const HexText scan = ScanHexText(text);
  EXPECT_TRUE(scan.negative);
  EXPECT_TRUE(scan.hasDigits);
  EXPECT_EQ(scan.magnitude, 0x1Fu);
  // Six characters are taken (blank, minus, 0, x, 1, f), which leaves `end` on the z.
  EXPECT_EQ(scan.end, text + 6);
  EXPECT_FALSE(ScanHexText("-").hasDigits);
}

}  // namespace
}  // namespace qdb
