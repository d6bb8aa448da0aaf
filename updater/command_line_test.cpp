#include "updater/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "updater/run_state.h"

namespace qdb {
namespace {

using Tokens = std::vector<std::string>;

TEST(SplitCommandLine, OnlyALeadingQuoteKeepsBlanksAndUnprintableBytesInAToken) {
  const struct { const char* text; Tokens expected; } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"/silent", {"/silent"}},
      {"  a   b  ", {"a", "b"}},
      {"\"C:\\Program Files\\pkg\\\"", {"C:\\Program Files\\pkg\\"}},
      {"\"C:\\Temp\\x y", {"C:\\Temp\\x y"}},
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"\"a b\"c", {"a b", "c"}},
      {"a\"b c\"", {"a\"b", "c\""}},
      {"ab\" c", {"ab\"", "c"}},
      {"a\tb", {"a", "b"}},
      {"a\x7F" "b", {"a", "b"}},
      {"a\x80" "b", {"a", "b"}},
      {"a\xFF" "b\xE9", {"a", "b"}},
      {"\"\xE1 \t\"", {"\xE1 \t"}},
      {"a\\\"b", {"a\\\"b"}},
      {"~!#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}", {"~!#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.text), c.expected) << "[" << c.text << "]";
  }
}

TEST(SplitCommandLine, NullIsEmpty) { EXPECT_TRUE(SplitCommandLine(nullptr).empty()); }

struct ParseCase {
  const char* text;
  bool silent;
  const char* folder;
  uint16_t language;  // starts as 1033, or 1029 where noted
  uint16_t initialLanguage = 1033;
};

TEST(ParseCommandLine, OptionsAreWholeTokensInAnyCaseAndTheLastValueWins) {
  const ParseCase cases[] = {
      {"", false, "", 1033},
      {"  \t ", false, "", 1029, 1029},
      // /silent in any case and with either prefix, and only as a whole token.
      {"/SILENT", true, "", 1033},
      {"-Silent", true, "", 1033},
      {"-silent", true, "", 1033},
      {"/silent:1", false, "", 1033},
      {"/silentx", false, "", 1033},
      {"silent", false, "", 1033},
      {"\\silent", false, "", 1033},
      // /sfxstorage takes the next token whatever it is.
      {"/sfxstorage", false, "", 1033},
      {"/silent /sfxstorage", true, "", 1033},
      {"/sfxstorage /silent", false, "/silent", 1033},
      {"-SFXSTORAGE /lang cze", false, "/lang", 1033},
      {"/sfxstorage \"C:\\Program Files\\pkg\\\"", false, "C:\\Program Files\\pkg\\", 1033},
      {"/sfxstorage \"C:\\Temp\\x y", false, "C:\\Temp\\x y", 1033},
      {"/sfxstorage \"\"", false, "", 1033},
      {"/sfxstorage \" padded \"", false, " padded ", 1033},
      {"/sfxstorage A /sfxstorage B", false, "B", 1033},
      // /lang: the codes, exactly as written, then folded.
      {"/lang cze", false, "", 1029},
      {"/lang svk", false, "", 1029},
      {"/lang eng", false, "", 1033, 1029},
      {"/lang ger", false, "", 1033, 1029},
      {"/lang deu", false, "", 1033, 1029},
      {"/lang por", false, "", 1033, 1029},
      {"-LANG svk", false, "", 1029},
      {"/lang CZE", false, "", 1033, 1029},
      {"/lang", false, "", 1029, 1029},
      {"/silent /lang", true, "", 1029, 1029},
      {"/lang cze /lang eng", false, "", 1033},
      {"/lang /silent", false, "", 1033, 1029},
      // Any other code is a hexadecimal number whose low 16 bits count.
      {"/lang 405", false, "", 1029},
      {"/lang 0x41b", false, "", 1029},
      {"/lang 0X41B", false, "", 1029},
      {"/lang 10405", false, "", 1029},
      {"/lang +405", false, "", 1029},
      {"/lang \" \t405\"", false, "", 1029},
      {"/lang 405zz", false, "", 1029},
      {"/lang -FBFB", false, "", 1029},           // 0xFFFF0405
      {"/lang 1000000405", false, "", 1033, 1029},  // too large: 0xFFFFFFFF
      {"/lang xyz", false, "", 1033, 1029},
      {"/lang 409", false, "", 1033, 1029},
      {"/lang 0x", false, "", 1033, 1029},
      {"/lang \"\"", false, "", 1033, 1029},
      // Everything else is ignored.
      {"update.bin /q -x /", false, "", 1033},
      {"update.bin /silent /sfxstorage C:\\pkg /lang svk /q", true, "C:\\pkg", 1029},
  };
  for (const ParseCase& c : cases) {
    RunState state;
    state.messageLanguage = c.initialLanguage;
    ParseCommandLine(c.text, state);
    EXPECT_EQ(state.silent, c.silent) << c.text;
    EXPECT_EQ(state.storageFolder, c.folder) << c.text;
    EXPECT_EQ(state.messageLanguage, c.language) << c.text;
  }
}

// Whatever the caller's tokens, the updater reads the given folder, and its
// other options as the caller gave them; the caller's storage options and
// their values are gone.
TEST(WithStorageFolder, TheUpdaterReadsTheFolderAndTheCallersOtherOptions) {
  const std::string folder = "C:\\Temp\\qdb-sfx-0123456789abcdef";
  const struct { const char* text; Tokens kept; } cases[] = {
      {"", {}},
      {"/silent /lang cze", {"/silent", "/lang", "cze"}},
      // An option missing its value would take a storage option after it.
      {"/silent /lang", {"/silent", "/lang"}},
      {"/sfxstorage C:\\evil /lang", {"/lang"}},
      {"/sfxstorage", {}},
      {"/lang /sfxstorage", {"/lang", "/sfxstorage"}},
      {"-SFXSTORAGE /silent /lang cze", {"/lang", "cze"}},
      {"\"/sfxstorage\" x /sfxstorage", {}},
      {"/sfxstorage a /silent /sfxstorage b c", {"/silent", "c"}},
      {"/lang /sfxstorage /sfxstorage C:\\evil", {"/lang", "/sfxstorage"}},
      {"update.bin \"two words\" /sfxstoragex", {"update.bin", "two words", "/sfxstoragex"}},
  };
  for (const auto& c : cases) {
    const Tokens arguments = WithStorageFolder(SplitCommandLine(c.text), folder);
    Tokens expected = {"/sfxstorage", folder};
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(arguments, expected) << c.text;
    RunState given, passed;
    given.messageLanguage = passed.messageLanguage = 1029;
    ParseCommandLine(c.text, given);
    ParseCommandLine(JoinCommandLine(arguments).c_str(), passed);
    EXPECT_EQ(passed.storageFolder, folder) << c.text;
    EXPECT_EQ(passed.silent, given.silent) << c.text;
    EXPECT_EQ(passed.messageLanguage, given.messageLanguage) << c.text;
  }
}

// What qdbtool check takes as a /lang code: the updater's reading of it,
// without what the updater takes as a number only by reading part of it.
TEST(LanguageCode, TakesTheUpdatersCodesAndOnlyWholeHexadecimalNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"cze", true},  {"eng", true},   {"pol", true},   {"405", true},
      {"0x41b", true}, {"CZE", false}, {"de", false},   {"405zz", false},
      {"+405", false}, {" 405", false}, {"", false},    {"0x", false},
  };
  for (const auto& [code, taken] : cases) EXPECT_EQ(IsLanguageCode(code), taken) << code;
  EXPECT_EQ(LanguageFromCode("cze"), 1029u);
  EXPECT_EQ(LanguageFromCode("405"), 1029u);
  EXPECT_EQ(LanguageFromCode("409"), 1033u);
}

// The Linux entry point rebuilds the command-line text from its arguments;
// splitting that text must give every argument back whole.
TEST(JoinCommandLine, SplitGivesTheArgumentsBack) {
  const Tokens cases[] = {
      {},
      {"/silent"},
      {"/sfxstorage", "/tmp/with space/", "/lang", "cze"},
      {"", "a", ""},
      {"tab\there", "caf\xC3\xA9", "\\trailing\\"},
  };
  for (const Tokens& arguments : cases) {
    EXPECT_EQ(SplitCommandLine(JoinCommandLine(arguments).c_str()), arguments);
  }
}

}  // namespace
}  // namespace qdb
