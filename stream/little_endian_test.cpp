#include "stream/little_endian.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

// High bits set in every byte: a load that widens too late or through a
// signed int loses or smears them.
TEST(LittleEndianTest, LoadsEachWidthLeastSignificantByteFirst) {
  const uint8_t bytes[] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};
  EXPECT_EQ(LoadLe16(bytes), 0x9281u);
  EXPECT_EQ(LoadLe32(bytes), 0xB4A39281u);
  EXPECT_EQ(LoadLe64(bytes), 0xF8E7D6C5B4A39281u);
  EXPECT_EQ(LoadLe32(bytes + 4), 0xF8E7D6C5u);
}

}  // namespace
}  // namespace qdb
