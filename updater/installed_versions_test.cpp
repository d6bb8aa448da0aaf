/*
 * Checks how setup.ini values become installed names and versions, first on single strings through
 * ParseInstalledPart, then through ReadInstalledVersions with a FakePlatform that serves the
 * profile strings. Each ReadInstalledVersions test sets its own values in a new platform and
 * table, so the tests do not depend on one another.
 */
#include "updater/installed_versions.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"

namespace qdb {
namespace {

// The version is what follows the first dash, read as far as it is hexadecimal: "a-b-1" gives
// "b-1", hence 0xB. A second dash directly after the first is a minus sign. Values beyond the
// int32 range stop at its ends, so 80000000 becomes 0x7FFFFFFF.
TEST(ParseInstalledPartTest, NameUpToTheFirstDashThenAHexVersionClampedToInt32) {
  const struct {
    const char* text;
    const char* name;
    PackageVersion version;
  } cases[] = {
      {"abc-40301", "abc", 0x40301},
      {"-10", "", 0x10},
      {"abc-", "abc", 0},
      {"a-b-1", "a", 0xB},
      {"abc-FFFFFFFF", "abc", 0x7FFFFFFF},
      {"abc-7fffffff", "abc", 0x7FFFFFFF},
      {"abc-80000000", "abc", 0x7FFFFFFF},
      {"abc-123456789ABCDEF0", "abc", 0x7FFFFFFF},
      {"abc--1", "abc", -1},
      {"abc--80000000", "abc", INT32_MIN},
      {"abc--80000001", "abc", INT32_MIN},
      {"abc--FFFFFFFFFFFF", "abc", INT32_MIN},
      {"abc-0x1f", "abc", 0x1F},
      {"abc-0X1F", "abc", 0x1F},
      {"abc- \t+1a", "abc", 0x1A},
      {"abc-+0x", "abc", 0},
      {"abc-12zz34", "abc", 0x12},
      {"abc-xyz", "abc", 0},
  };
  for (const auto& c : cases) {
    // A new record for each case, so no name is carried over from the one before.
    PartRecord record(PartType::Qdb);
    ParseInstalledPart(record, c.text);
    EXPECT_EQ(record.installedName, c.name) << c.text;
    EXPECT_EQ(record.installedVersion, c.version) << c.text;
  }
}

TEST(ParseInstalledPartTest, NoDashMeansNoVersionAndKeepsTheName) {
  PartRecord record(PartType::Qdb);
  // Gives the record a name and version first, so the loop can show that only the version is
  // reset.
  ParseInstalledPart(record, "old-5");
  for (const char* text : {"abc", ""}) {
    ParseInstalledPart(record, text);
    EXPECT_EQ(record.installedVersion, kNoVersion) << text;
    EXPECT_EQ(record.installedName, "old") << text;
  }
}

constexpr char kIniPath[] = "C:\\Zevra\\setup\\setup.ini";

TEST(ReadInstalledVersionsTest, FillsOnlyTheRecords) {
  FakePlatform platform;
  platform.SetProfileString(kIniPath, "Parts", "part.qdb", "daily-31301");
  // Section and key are spelt in another case on purpose: the lookup must still find them.
  platform.SetProfileString(kIniPath, "PARTS", "Part.Setup", "setup-106");
  platform.SetProfileString(kIniPath, "Parts", "part.program", "prog-999");
  platform.SetProfileString(kIniPath, "Parts", "part.news", "news-5");
  PartRecordTable table;
  ReadInstalledVersions(platform, kIniPath, table);
  EXPECT_EQ(table.qdb().installedName, "daily");
  EXPECT_EQ(table.qdb().installedVersion, 0x31301);
  EXPECT_EQ(table.setup().installedName, "setup");
  EXPECT_EQ(table.setup().installedVersion, 0x106);
  EXPECT_EQ(table.qdb().packagedVersion, kNoVersion) << "the packaged side is not touched";
}

// A value without a dash counts as no version, and its text is not taken as a name.
TEST(ReadInstalledVersionsTest, MissingFileOrKeysLeaveNoVersion) {
  FakePlatform platform;
  platform.SetProfileString(kIniPath, "Parts", "part.qdb", "daily");
  PartRecordTable table;
  ReadInstalledVersions(platform, kIniPath, table);
  EXPECT_EQ(table.qdb().installedVersion, kNoVersion);
  EXPECT_EQ(table.qdb().installedName, "");
  EXPECT_EQ(table.setup().installedVersion, kNoVersion);
  // The second read uses a path with no values set, and the same table must still hold no version.
  ReadInstalledVersions(platform, "C:\\elsewhere\\setup.ini", table);
  EXPECT_EQ(table.qdb().installedVersion, kNoVersion);
}

TEST(ReadInstalledVersionsTest, ValuesAreReadInto32KBytes) {
  // 0x7FFF bytes fit with the terminator: the version's last digit is cut.
  FakePlatform platform;
  // 0x7FFC letters and "-1F2" make 0x8000 bytes, one more than fits beside the terminator. The
  // final 2 is lost, leaving 0x1F.
  platform.SetProfileString(kIniPath, "Parts", "part.qdb", std::string(0x7FFC, 'n') + "-1F2");
  PartRecordTable table;
  ReadInstalledVersions(platform, kIniPath, table);
  EXPECT_EQ(table.qdb().installedVersion, 0x1F);
}

}  // namespace
}  // namespace qdb
