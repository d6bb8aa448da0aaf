/*
 * Tests reading .reg text into a RegistryTree, then finding, moving and removing keys there. The
 * rows of kValueCases share one parameterised test, which puts a kKey header before the row's
 * lines, parses the result and compares the bytes found. The separate tests cover what a single
 * value cannot show: key matching, which key a value belongs to, UTF-16 input and whole subtrees.
 * UTF-16 input passes through RegistryFileText first, since ParseRegistryFile works on bytes.
 */
#include "platform/registry_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace qdb {
namespace {

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0";

struct ValueCase {
  const char* name;
  const char* text;   // the lines after the key line
  const char* value;  // the value asked for under kKey
  // nullopt means the value must be absent. Empty data is a different result: "hex empty" expects
  // a value that exists and has no bytes.
  std::optional<RegistryData> expected;
};

// Builds the stored form of a string value. The NUL matches the one ParseData appends, so
// Bytes("") is a single zero byte, not empty data.
RegistryData Bytes(std::string_view text, bool terminated = true) {
  RegistryData data(text.begin(), text.end());
  if (terminated) data.push_back(0);
  return data;
}

// Raw literals show the line just as it stands in the file; rows with line breaks or a CR need
// ordinary escapes. A dword is expected lowest byte first, so 80000001 becomes 01 00 00 80. In
// "hex continued" the backslash at a line's end is dropped and the next line is joined on, which
// gives 01,02,03,04,05 across three lines.
const ValueCase kValueCases[] = {
    {"plain string", R"("Zevra4ProgramFolder"="C:\\Zevra")", "Zevra4ProgramFolder",
     Bytes("C:\\Zevra")},
    {"escaped quote", R"("a"="say \"hi\"")", "a", Bytes("say \"hi\"")},
    {"other backslash kept", R"("a"="x\ny")", "a", Bytes("x\\ny")},
    {"empty string", R"("a"="")", "a", Bytes("")},
    {"escaped name", R"("a \"b\""="v")", "a \"b\"", Bytes("v")},
    {"default value", R"(@="v")", "", Bytes("v")},
    {"value name case", R"("SetupVersion"=dword:00000103)", "setupversion",
     RegistryData{0x03, 0x01, 0, 0}},
    {"dword little-endian", R"("a"=dword:80000001)", "a", RegistryData{1, 0, 0, 0x80}},
    {"dword upper case", R"("a"=DWORD:FFFFFFFF)", "a", RegistryData{0xFF, 0xFF, 0xFF, 0xFF}},
    {"dword too long", R"("a"=dword:123456789)", "a", std::nullopt},
    {"dword not hex", R"("a"=dword:0000010g)", "a", std::nullopt},
    {"hex bytes", R"("a"=hex:01,02,ff)", "a", RegistryData{1, 2, 0xFF}},
    {"hex empty", R"("a"=hex:)", "a", RegistryData{}},
    {"hex(4) of 4 bytes", R"("a"=hex(4):03,01,00,00)", "a", RegistryData{3, 1, 0, 0}},
    {"hex(3) of 8 bytes", R"("a"=hex(3):01,02,03,04,05,06,07,08)", "a",
     RegistryData{1, 2, 3, 4, 5, 6, 7, 8}},
    {"hex(2) string bytes", R"("a"=hex(2):43,3a,00)", "a", Bytes("C:")},
    {"hex continued", "\"a\"=hex:01,02,\\\n  03,04,\\\r\n  05", "a",
     RegistryData{1, 2, 3, 4, 5}},
    {"hex continued after a blank", "\"a\"=hex:01, \\\n 02", "a", RegistryData{1, 2}},
    {"hex bad byte", R"("a"=hex:01,2,03)", "a", std::nullopt},
    {"blanks around equals", R"("a" = "v")", "a", Bytes("v")},
    {"CRLF line", "\"a\"=\"v\"\r", "a", Bytes("v")},
    {"string ending in backslash is not continued", "\"a\"=\"C:\\\\\"\n\"b\"=\"x\"", "b",
     Bytes("x")},
    {"unknown type skipped", R"("a"=qword:1)", "a", std::nullopt},
    {"unterminated string skipped", R"("a"="v)", "a", std::nullopt},
    {"later value wins", "\"a\"=\"1\"\n\"a\"=\"2\"", "a", Bytes("2")},
    {"missing value", R"("a"="v")", "b", std::nullopt},
    {"comment line", "; \"a\"=\"v\"", "a", std::nullopt},
};

class RegistryValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(RegistryValueTest, ReadsTheValueAsRegeditWroteIt) {
  const ValueCase& c = GetParam();
  SCOPED_TRACE(c.name);
  // The newline added after the row's text completes the CR LF in the "CRLF line" row, whose text
  // ends in a bare CR.
  std::string text = std::string("REGEDIT4\n\n[") + kKey + "]\n" + c.text + "\n";
  RegistryTree tree = ParseRegistryFile(text);
  const RegistryData* found = tree.Find(kKey, c.value);
  if (!c.expected) {
    EXPECT_EQ(found, nullptr);
  } else {
    // ASSERT ends the test here on a miss, before the null pointer would be dereferenced.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, *c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Regedit4Lines, RegistryValueTest, testing::ValuesIn(kValueCases));

TEST(RegistryFileTest, KeysMatchWithoutCaseAndTrailingBackslash) {
  RegistryTree tree = ParseRegistryFile(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0]\n\"v\"=\"1\"\n");
  // RegistryKeyPath folds the case and drops the trailing backslash on both storing and finding,
  // so the two spellings meet.
  EXPECT_NE(tree.Find("hkey_local_machine\\SOFTWARE\\mirolt software\\zevra\\4.0\\", "v"),
            nullptr);
  // The text names only the 4.0 key; its parent counts as existing because a stored path continues
  // it with a backslash.
  EXPECT_TRUE(tree.HasKey("HKEY_LOCAL_MACHINE\\Software\\Mirolt Software"));
  // "Mirolt" begins the stored name too, but a blank follows it there instead of a backslash, so
  // it is no parent key.
  EXPECT_FALSE(tree.HasKey("HKEY_LOCAL_MACHINE\\Software\\Mirolt"));
  EXPECT_FALSE(tree.HasKey("HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0\\x"));
  // "4.01" sorts between "4.0" and the keys below it.
  tree = ParseRegistryFile("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\4.01]\n\"v\"=\"1\"\n"
                           "[HKEY_LOCAL_MACHINE\\A\\4.0\\B]\n\"v\"=\"1\"\n");
  // 4.0 has no entry of its own. HasKey must pass over 4.01 and go on to 4.0\B; giving up at the
  // first non-match would return false.
  EXPECT_TRUE(tree.HasKey("HKEY_LOCAL_MACHINE\\A\\4.0"));
}

TEST(RegistryFileTest, ValuesBelongToTheirKey) {
  RegistryTree tree = ParseRegistryFile(
      "REGEDIT4\n\"orphan\"=\"x\"\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"a\"\n"
      "[HKEY_LOCAL_MACHINE\\B]\n\"v\"=\"b\"\n");
  EXPECT_EQ(*tree.Find("HKEY_LOCAL_MACHINE\\A", "v"), Bytes("a"));
  EXPECT_EQ(*tree.Find("HKEY_LOCAL_MACHINE\\B", "v"), Bytes("b"));
  // The orphan line comes before the first header, when no key is open, so it is dropped and not
  // given to the key that follows.
  EXPECT_EQ(tree.Find("HKEY_LOCAL_MACHINE\\A", "orphan"), nullptr);
}

// The registry editor's default export: UTF-16LE after a BOM, CR LF lines.
std::string Utf16File(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    // Low byte first, as UTF-16LE requires: U+017E is written as 7E 01.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(RegistryFileTest, ReadsUtf16ExportsInTheAnsiCodePage) {
  const std::string file = Utf16File(
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0]\r\n"
      u"\"Zevra4ProgramFolder\"=\"C:\\\\Program Files\\\\Zevra \u017Ediv\u00E1\"\r\n"
      u"\"SetupVersion\"=dword:00000107\r\n");
  // The Linux build's ANSI code page is UTF-8.
  const RegistryTree tree = ParseRegistryFile(RegistryFileText(file, Platform::Default()));
  ASSERT_NE(tree.Find(kKey, "Zevra4ProgramFolder"), nullptr);
  // U+017E becomes C5 BE and U+00E1 becomes C3 A1. The literal is split after \xBE because a hex
  // escape takes in all hex digits that follow, and the "d" of "div" is one.
  EXPECT_EQ(*tree.Find(kKey, "Zevra4ProgramFolder"),
            Bytes("C:\\Program Files\\Zevra \xC5\xBE" "div\xC3\xA1"));
  EXPECT_EQ(*tree.Find(kKey, "SetupVersion"), (RegistryData{0x07, 0x01, 0, 0}));
}

TEST(RegistryFileTest, OnlyAByteOrderMarkMakesAFileUtf16) {
  Platform& platform = Platform::Default();
  EXPECT_EQ(RegistryFileText("REGEDIT4\r\n", platform), "REGEDIT4\r\n");
  // A mark with nothing after it leaves no units, so the text is empty and no conversion is
  // called.
  EXPECT_EQ(RegistryFileText("\xFF\xFE", platform), "");
  // The explicit length 5 keeps the bytes after the embedded NUL. Past the mark three bytes
  // remain, and 3 / 2 gives one unit, "K"; the "!" is left over.
  EXPECT_EQ(RegistryFileText(std::string("\xFF\xFEK\0!", 5), platform), "K") << "an odd byte is dropped";
}

TEST(RegistryFileTest, MovesAndRemovesAKeyWithTheKeysBelowIt) {
  RegistryTree tree = ParseRegistryFile(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.0]\n\"v\"=\"a\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Mirolt Software\\Zevra\\4.0\\Sub]\n\"w\"=\"b\"\n"
      "[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.01]\n\"x\"=\"c\"\n");
  // MoveKey appends the rest of each path to the target, so the key ending in 4.0\Sub arrives as
  // kKey\Sub. The second header's "SOFTWARE" folds to the same source path.
  tree.MoveKey("HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.0", kKey);
  EXPECT_EQ(*tree.Find(kKey, "v"), Bytes("a"));
  EXPECT_EQ(*tree.Find(std::string(kKey) + "\\Sub", "w"), Bytes("b"));
  EXPECT_FALSE(tree.HasKey("HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.0"));
  EXPECT_NE(tree.Find("HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.01", "x"),
            nullptr)
      << "a key whose name only starts alike stays";
  // The trailing backslash is ignored here as well. HasKey would still be true if Sub had
  // survived, so the next check covers the subkey too.
  tree.RemoveKey(std::string(kKey) + "\\");
  EXPECT_FALSE(tree.HasKey(kKey));
  EXPECT_TRUE(tree.HasKey("HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\Mirolt Software\\Zevra\\4.01"));
}

}  // namespace
}  // namespace qdb
