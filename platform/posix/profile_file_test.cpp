/*
 * Checks INI lookups row by row from a table, and the bounded copy into a buffer with fixed sizes.
 * The parameterised test parses a row's text, asks for one section and key, and compares the
 * answer with the row's expectation.
 */
#include "platform/posix/profile_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace qdb {
namespace {

struct ProfileCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  // nullopt means the lookup must miss, which differs from finding an empty string, as in the
  // "empty value" row.
  std::optional<std::string> expected;
};

const ProfileCase kProfileCases[] = {
    {"plain", "[Parts]\npart.qdb=abc-40301\n", "Parts", "part.qdb", "abc-40301"},
    {"section case", "[PARTS]\npart.qdb=v\n", "parts", "part.qdb", "v"},
    {"key case", "[Parts]\nPart.QDB=v\n", "Parts", "part.qdb", "v"},
    {"blanks trimmed", "  [ Parts ]  \n\t part.qdb  =  a b \t\n", "Parts", "part.qdb", "a b"},
    {"CRLF", "[Parts]\r\npart.qdb=v\r\n", "Parts", "part.qdb", "v"},
    {"no final newline", "[Parts]\npart.qdb=v", "Parts", "part.qdb", "v"},
    {"empty value", "[Parts]\npart.qdb=\n", "Parts", "part.qdb", ""},
    {"equals in value", "[Parts]\npart.qdb=a=b\n", "Parts", "part.qdb", "a=b"},
    {"quotes dropped", "[Parts]\npart.qdb=\" a \"\n", "Parts", "part.qdb", " a "},
    {"unmatched quote kept", "[Parts]\npart.qdb=\"a\n", "Parts", "part.qdb", "\"a"},
    {"first key wins", "[Parts]\npart.qdb=1\npart.qdb=2\n", "Parts", "part.qdb", "1"},
    {"first section wins", "[Parts]\nk=1\n[Other]\n[Parts]\nk=2\n", "Parts", "k", "1"},
    {"second section", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "2"},
    {"missing key", "[Parts]\npart.setup=v\n", "Parts", "part.qdb", std::nullopt},
    {"key in other section", "[Other]\npart.qdb=v\n", "Parts", "part.qdb", std::nullopt},
    {"key before any section", "part.qdb=v\n[Parts]\n", "Parts", "part.qdb", std::nullopt},
    {"commented out", "[Parts]\n;part.qdb=v\n", "Parts", "part.qdb", std::nullopt},
    {"empty file", "", "Parts", "part.qdb", std::nullopt},
};

class ProfileFileTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileFileTest, FindsTheValueAsGetPrivateProfileStringDoes) {
  const ProfileCase& c = GetParam();
  // Puts the row's name into a failure message, as the generated test names carry only an index.
  SCOPED_TRACE(c.name);
  EXPECT_EQ(ParseProfileFile(c.text).Find(c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(IniLines, ProfileFileTest, testing::ValuesIn(kProfileCases));

TEST(CopyProfileStringTest, TruncatesAndTerminates) {
  char buffer[6];
  // The filler makes a write outside the expected bytes visible.
  std::memset(buffer, 'x', sizeof buffer);
  // Size 4 leaves room for three characters and the NUL at index 3, so index 4 must keep its
  // filler.
  EXPECT_EQ(CopyProfileString("abcdefgh", buffer, 4), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(buffer[4], 'x');  // nothing written past bufferSize

  // An exact fit: five characters and the NUL fill all six bytes, so nothing is cut.
  EXPECT_EQ(CopyProfileString("abcde", buffer, 6), 5u);
  EXPECT_STREQ(buffer, "abcde");

  buffer[0] = 'x';
  // With size 0 not even a terminator may be written.
  EXPECT_EQ(CopyProfileString("abc", buffer, 0), 0u);
  EXPECT_EQ(buffer[0], 'x');
}

}  // namespace
}  // namespace qdb
