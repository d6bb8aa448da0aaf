/*
 * Checks that part names are matched whole and without regard to case, and that the record table
 * answers only for the two parts it keeps.
 */
#include "package/part_records.h"

#include <gtest/gtest.h>

namespace qdb {
namespace {

TEST(PartTypeTest, NamesMatchWholeAndWithoutCase) {
  // The Unknown cases sit close to a real name: one character short, one too many, or a space on
  // either side.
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
  for (const auto& c : cases) EXPECT_EQ(PartTypeFromName(c.name), c.type) << c.name;

  EXPECT_STREQ(PartTypeName(0), "program");
  EXPECT_STREQ(PartTypeName(3), "setup");
  EXPECT_EQ(PartTypeName(4), nullptr);
  EXPECT_EQ(PartTypeName(-1), nullptr);
}

TEST(PartRecordTableTest, OnlyQdbAndSetupHaveRecords) {
  PartRecordTable table;
  // Comparing addresses shows that the table hands out its own record and not a copy.
  EXPECT_EQ(table.PartRecordFor(1), &table.qdb());
  EXPECT_EQ(table.PartRecordFor(3), &table.setup());
  // Types 0 and 2 are real parts without a record; the other numbers name no part.
  for (int32_t type : {-1, 0, 2, 4, 1000}) EXPECT_EQ(table.PartRecordFor(type), nullptr) << type;
  EXPECT_EQ(table.qdb().installedVersion, kNoVersion);
  EXPECT_EQ(table.setup().packagedVersion, kNoVersion);
}

}  // namespace
}  // namespace qdb
