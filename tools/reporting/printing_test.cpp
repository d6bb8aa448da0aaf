// What qdbtool makes of text on its way out: control characters escaped in
// printed text, and every JSON string made UTF-8 (narrow text as the Linux
// build has it, UTF-16 from a version resource).
#include "tools/reporting/printing.h"

#include <string>

#include <gtest/gtest.h>

#include "tools/reporting/json_output.h"

namespace qdb::tool {
namespace {

TEST(Printing, EscapesWhatCouldForgeOrHideALine) {
  const struct {
    std::string given, shown;
  } cases[] = {
      {"daily.qdb", "daily.qdb"},
      {"C:\\Program Files\\Zevra", "C:\\Program Files\\Zevra"},  // backslashes stay
      {"denn\xC3\xAD \xC4\x8D\xC3\xA1st", "denn\xC3\xAD \xC4\x8D\xC3\xA1st"},  // "denní část"
      {"a\nresult: 0", "a\\x0Aresult: 0"},
      {"\r\t\x1B[2J\x7F", "\\x0D\\x09\\x1B[2J\\x7F"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"c1 \xC2\x85 \xC2\x9B", "c1 \\x85 \\x9B"},  // NEL and CSI as code points
      {"\xE2\x80\xAEtxt.exe", "\\u202Etxt.exe"},    // right-to-left override
      {"\xE2\x81\xA6x\xE2\x80\xA8", "\\u2066x\\u2028"},
      {"caf\xE9", "caf\\xE9"},                       // Latin-1, not UTF-8
      {"\xC3", "\\xC3"},                             // cut short
      {"\xC0\x8A", "\\xC0\\x8A"},                    // overlong line feed
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},      // beyond the BMP
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.given), c.shown) << c.given;
}

TEST(Printing, FormatsArgumentsByWhatTheyAre) {
  const std::string name = "evil\n";
  EXPECT_EQ(Format("%s|%s|%s|%d|%zu|%s\n", name, "x\ty", std::u16string(u"\u010D\n"), -3,
                   size_t{7}, Verbatim{"line one\nline two"}),
            "evil\\x0A|x\\x09y|\xC4\x8D\\x0A|-3|7|line one\nline two\n");
  EXPECT_EQ(Format("%-6s|%3s", "ab", "c"), "ab    |  c");
}

TEST(JsonOutput, EveryStringComesOutAsUtf8) {
  const nlohmann::json object = {
      {"name", "denn\xC3\xAD"},
      {"bytes", "caf\xE9"},
      {"strings", {{{"name", Utf16Text(u"Company")}, {"value", Utf16Text(u"\u017Dlu\u0165 \u03A9\U0001F600")}}}},
      {"nested", {{"k\xC3\xAD", {1, nullptr, true}}}}};
  EXPECT_EQ(JsonText(object),
            "{\"bytes\":\"caf\xEF\xBF\xBD\",\"name\":\"denn\xC3\xAD\",\"nested\":{\"k\xC3\xAD\":[1,null,true]},"
            "\"strings\":[{\"name\":\"Company\",\"value\":\"\xC5\xBDlu\xC5\xA5 \xCE\xA9\xF0\x9F\x98\x80\"}]}");
}

}  // namespace
}  // namespace qdb::tool
