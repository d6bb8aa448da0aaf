// The argument loop every qdbtool command shares: "--help" or "-h",
// "--name VALUE" or "--name=VALUE" options, positional arguments, and "--"
// after which every argument is positional; with one way of refusing what
// does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qdb::tool {

struct Option {
  const char* name;          // "--key"
  const char* valueName;     // what is missing when the value is: "a file name";
                             // null for a flag, which takes no value
  const char** destination;  // the value, pointing into argv; a later one wins.
                             // A flag given points to its own name.
};

constexpr size_t kAnyNumber = SIZE_MAX;  // of positional arguments

using HelpPrinter = void (*)(FILE* out);

// Reads argv[1..argc); argv[0] is the command's name, used in messages.
// Arguments not starting with '-' go to `positionals`, at most `maxPositionals`
// of them. Returns nothing when the command goes on, or the exit code to end
// it with: kExitOk after the help on stdout, kExitUsage after UsageError's
// two lines.
std::optional<int> ParseArguments(int argc, char** argv, std::span<const Option> options,
                                  std::vector<const char*>& positionals, size_t maxPositionals,
                                  HelpPrinter printHelp);

// For arguments that parse but do not go together: "qdbtool COMMAND: PROBLEM"
// on one line, then where the help is, on stderr: the problem stays in view
// instead of scrolling away above the whole help. Returns kExitUsage.
int UsageError(const char* command, const std::string& problem);

// The exit codes every command shares, for the end of its help.
void PrintExitCodes(FILE* out);

}  // namespace qdb::tool
