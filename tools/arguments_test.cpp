// The shared argument loop: what each argument list gives a command, and
// what is refused with which message and exit code.
#include "tools/arguments.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tools/exit_codes.h"

namespace qdb::tool {
namespace {

FILE* helpStream = nullptr;
// Stands in for a command's help printer: it writes nothing and only notes the stream, so the test
// can tell whether help was asked for and that it went to stdout.
void RecordHelp(FILE* out) { helpStream = out; }

struct Case {
  const char* name;
  std::vector<const char*> arguments;  // after the command's name
  std::optional<int> exit;
  const char* key;                     // --key's value when the command goes on
  std::vector<std::string> files;
  const char* message;                 // on stderr
};

// Every row runs against the same two options, --key with a value and the flag --json, and a limit
// of two positionals, which is why "f", "g", "h" is refused at "h".
TEST(Arguments, EachListGivesItsValuesOrItsFirstUsageError) {
  const Case cases[] = {
      {"nothing", {}, std::nullopt, nullptr, {}, ""},
      {"option and file in either order", {"f", "--key", "k"}, std::nullopt, "k", {"f"}, ""},
      {"a later value wins", {"--key", "a", "--key", "b"}, std::nullopt, "b", {}, ""},
      {"a value may start with '-'", {"--key", "-", "f"}, std::nullopt, "-", {"f"}, ""},
      {"--help", {"f", "--help"}, kExitOk, nullptr, {}, ""},
      {"-h", {"-h"}, kExitOk, nullptr, {}, ""},
      {"refusals come in order", {"--bad", "--help"}, kExitUsage, nullptr, {},
       "qdbtool cmd: unknown option '--bad'\nsee 'qdbtool help cmd'\n"},
      {"a lone dash is no file", {"-"}, kExitUsage, nullptr, {}, "unknown option '-'"},
      {"value missing", {"f", "--key"}, kExitUsage, nullptr, {}, "qdbtool cmd: --key needs a key file\nsee"},
      {"too many files", {"f", "g", "h"}, kExitUsage, nullptr, {}, "unexpected argument 'h'"},
      {"a flag takes no value", {"--json", "f"}, std::nullopt, nullptr, {"f"}, ""},
      {"--name=value", {"--key=a=b", "f"}, std::nullopt, "a=b", {"f"}, ""},
      {"an empty value after '='", {"--key="}, std::nullopt, "", {}, ""},
      {"a flag refuses '='", {"--json=yes"}, kExitUsage, nullptr, {}, "qdbtool cmd: --json takes no value\nsee"},
      {"'=' does not make an unknown option known", {"--kex=a"}, kExitUsage, nullptr, {},
       "unknown option '--kex'"},
      {"after -- every argument is a file", {"--", "--key", "--"}, std::nullopt, nullptr,
       {"--key", "--"}, ""},
      {"after -- no help", {"--", "-h"}, std::nullopt, nullptr, {"-h"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // argv[0] is the command's name, which the expected messages repeat as "qdbtool cmd". The
    // casts only fit main's argument type; the loop does not write to the strings.
    std::vector<char*> argv = {const_cast<char*>("cmd")};
    for (const char* argument : c.arguments) argv.push_back(const_cast<char*>(argument));
    const int argc = static_cast<int>(argv.size());
    // Added after argc was taken, so the null is not counted as an argument.
    argv.push_back(nullptr);  // as main's argv ends
    const char* key = nullptr;
    const char* json = nullptr;
    const Option options[] = {{"--key", "a key file", &key}, {"--json", nullptr, &json}};
    std::vector<const char*> files;
    // Cleared for each row, or a stream recorded by an earlier help row would still be seen here.
    helpStream = nullptr;
    testing::internal::CaptureStderr();
    const std::optional<int> exit =
        ParseArguments(argc, argv.data(), options, files, 2, RecordHelp);
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_EQ(exit, c.exit);
    // A substring match: a row may give the whole text or just the telling piece, and "" matches
    // whatever was printed.
    EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
    if (!exit) {
      // Null becomes "" on both sides, because a std::string must not be built from a null
      // pointer.
      EXPECT_EQ(key ? std::string(key) : "", c.key ? std::string(c.key) : "");
      EXPECT_EQ(std::vector<std::string>(files.begin(), files.end()), c.files);
      // The flag must be set exactly when the row holds "--json" and does not start with "--",
      // after which it would be a file name.
      EXPECT_EQ(json != nullptr, std::find(c.arguments.begin(), c.arguments.end(),
                                           std::string_view("--json")) != c.arguments.end() &&
                                     c.arguments[0] != std::string_view("--"));
      EXPECT_EQ(helpStream, nullptr);
    } else {
      // A usage error names the problem and where the help is, not the help itself.
      EXPECT_EQ(helpStream, *exit == kExitOk ? stdout : nullptr);
      // Counting line ends catches a usage error that prints the whole help as well, which the
      // substring match above would let through.
      if (*exit == kExitUsage) {
        EXPECT_EQ(std::count(stderrText.begin(), stderrText.end(), '\n'), 2);
      }
    }
  }
}

}  // namespace
}  // namespace qdb::tool
