/*
 * Tests the part type names, the record table, the splitting of one INI value and the reading of a
 * whole [Parts] section. The parser is tested directly on text, while ReadInstalledVersions runs
 * against ProfilePlatform, which serves values from a map and logs the keys it is asked for. The
 * reading tests therefore need no real file, and the path is only compared.
 */
#include "driver/part_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/platform.h"

namespace qdb {
namespace {

TEST(PartTypeTest, NamesMatchWholeAndWithoutCase) {
  const struct {
    const char* name;
    PartType type;
  } cases[] = {
      {"qdb", PartType::Qdb},        {"QDB", PartType::Qdb},
      {"Setup", PartType::Setup},    {"program", PartType::Program},
      {"NeWs", PartType::News},      {"qdb ", PartType::Unknown},
      {"qdbx", PartType::Unknown},   {"qd", PartType::Unknown},
      {" qdb", PartType::Unknown},   {"", PartType::Unknown},
  };
  // A blank on either side, an extra letter or a missing one is enough to make a name unknown.
  for (const auto& c : cases) EXPECT_EQ(PartTypeFromName(c.name), c.type) << c.name;

  EXPECT_STREQ(PartTypeName(0), "program");
  EXPECT_STREQ(PartTypeName(3), "setup");
  EXPECT_EQ(PartTypeName(4), nullptr);
  EXPECT_EQ(PartTypeName(-1), nullptr);
}

TEST(PartRecordTableTest, OnlyQdbAndSetupHaveRecords) {
  PartRecordTable table;
  EXPECT_EQ(table.PartRecordFor(1), &table.qdb());
  EXPECT_EQ(table.PartRecordFor(3), &table.setup());
  // Types 0 and 2, program and news, have names but no record; -1, 4 and 1000 are no types.
  for (int32_t type : {-1, 0, 2, 4, 1000}) EXPECT_EQ(table.PartRecordFor(type), nullptr) << type;
  EXPECT_EQ(table.qdb().installedVersion, kNoVersion);
  EXPECT_EQ(table.setup().packagedVersion, kNoVersion);
}

// The name ends at the first dash, so "a-b-1" leaves "b-1", whose hex digits stop at the next
// dash: 0xB. Numbers outside the signed 32-bit range stop at its nearer limit instead of wrapping,
// so FFFFFFFF gives 0x7FFFFFFF and not -1. Blanks, a sign and a 0x prefix may come before the
// digits, and text without digits counts as 0, which differs from having no version.
TEST(ParseInstalledPartTest, NameAndHexVersion) {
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
    // A fresh record for each case, so a name left by an earlier one can't hide a failure.
    PartRecord record(PartType::Qdb);
    ParseInstalledPart(record, c.text);
    EXPECT_EQ(record.installedName, c.name) << c.text;
    EXPECT_EQ(record.installedVersion, c.version) << c.text;
  }
}

TEST(ParseInstalledPartTest, NoDashMeansNoVersionAndKeepsTheName) {
  PartRecord record(PartType::Qdb);
  // Gives the record a name and a version first, so the loop can show that text without a dash
  // resets the version but leaves the name.
  ParseInstalledPart(record, "old-5");
  for (const char* text : {"abc", ""}) {
    ParseInstalledPart(record, text);
    EXPECT_EQ(record.installedVersion, kNoVersion) << text;
    EXPECT_EQ(record.installedName, "old") << text;
  }
}

// Answers profile reads from a map; records which keys were asked for.
class ProfilePlatform : public Platform {
 public:
  std::map<std::string, std::string> values;  // key -> value in [Parts]
  std::string asked;

  uint32_t ReadProfileString(const char* section, const char* key,
                             const char* defaultValue, char* buffer,
                             uint32_t bufferSize, const char* path) override {
    EXPECT_STREQ(section, "Parts");
    EXPECT_STREQ(path, "C:\\Zevra\\setup\\setup.ini");
    EXPECT_EQ(bufferSize, 0x8000u);
    // Keys are joined in the order of the calls, so one string comparison checks their order,
    // their number and their spelling.
    asked += std::string(key) + ";";
    auto it = values.find(key);
    std::string value = it == values.end() ? defaultValue : it->second;
    // strncpy fills the rest of the buffer with zeros, so a short value is terminated and nothing
    // of the previous key's value stays behind it.
    std::strncpy(buffer, value.c_str(), bufferSize);
    return static_cast<uint32_t>(value.size());
  }

  // ReadInstalledVersions calls none of the functions from here on, so fixed answers will do.
  uint32_t OpenRegistryKey(RegistryRoot, const char*, RegistryKey*) override { return 2; }
  uint32_t QueryRegistryValue(RegistryKey, const char*, uint8_t*, uint32_t*) override { return 2; }
  void CloseRegistryKey(RegistryKey) override {}
  ResourceBlock FindStringBlock(ModuleHandle, uint16_t, uint16_t) override { return {}; }
  uint32_t ConvertToAnsi(const char16_t*, uint32_t, char*, uint32_t) override { return 0; }
  uint16_t UserDefaultLanguage() override { return 0x409; }
  uint32_t OwnPath(char*, uint32_t) override { return 0; }
  void ShowMessage(const char*, const char*, uint32_t) override {}
  LibraryHandle LoadLibrary(const char*) override { return 0; }
  void* FindEntryPoint(LibraryHandle, const char*) override { return nullptr; }
  void FreeLibrary(LibraryHandle) override {}
  uint32_t LastError() override { return 0; }
  int OpenReadOnly(const char*) override { return -1; }
  int ReadFile(int, void*, uint32_t) override { return -1; }
  int WriteFile(int, const void*, uint32_t) override { return -1; }
  int32_t SeekFile(int, int32_t, int) override { return -1; }
  int CloseFile(int) override { return -1; }
};

TEST(ReadInstalledVersionsTest, ReadsEveryKeyAndFillsOnlyTheRecords) {
  ProfilePlatform platform;
  platform.values = {{"part.qdb", "daily-31301"},
                     {"part.setup", "setup-106"},
                     {"part.program", "prog-999"},
                     {"part.news", "news-5"}};
  PartRecordTable table;
  ReadInstalledVersions(platform, "C:\\Zevra\\setup\\setup.ini", table);
  // The order follows the type numbers. Program and news are asked for too, though their values
  // are then dropped.
  EXPECT_EQ(platform.asked, "part.program;part.qdb;part.news;part.setup;");
  EXPECT_EQ(table.qdb().installedName, "daily");
  EXPECT_EQ(table.qdb().installedVersion, 0x31301);
  EXPECT_EQ(table.setup().installedName, "setup");
  EXPECT_EQ(table.setup().installedVersion, 0x106);
  EXPECT_EQ(table.qdb().packagedVersion, kNoVersion) << "the packaged side is not touched";
}

TEST(ReadInstalledVersionsTest, MissingKeysLeaveNoVersion) {
  ProfilePlatform platform;
  // "daily" has no dash, so it isn't taken as a name either. The setup key is absent and yields
  // the empty default, which ends the same way.
  platform.values = {{"part.qdb", "daily"}};
  PartRecordTable table;
  ReadInstalledVersions(platform, "C:\\Zevra\\setup\\setup.ini", table);
  EXPECT_EQ(table.qdb().installedVersion, kNoVersion);
  EXPECT_EQ(table.qdb().installedName, "");
  EXPECT_EQ(table.setup().installedVersion, kNoVersion);
}

}  // namespace
}  // namespace qdb
