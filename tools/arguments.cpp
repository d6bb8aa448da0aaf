#include "tools/arguments.h"

#include <cstring>
#include <string>

#include "tools/command.h"

namespace qdb::tool {
namespace {

const Option* FindOption(std::span<const Option> options, const char* name) {
  for (const Option& option : options) {
    if (!std::strcmp(option.name, name)) return &option;
  }
  return nullptr;
}

// What was wrong, then the help to show what is right.
int Refuse(const char* command, const std::string& message, HelpPrinter printHelp) {
  std::fprintf(stderr, "qdbtool %s: %s\n\n", command, message.c_str());
  return UsageError(printHelp);
}

}  // namespace

std::optional<int> ParseArguments(int argc, char** argv, std::span<const Option> options,
                                  std::vector<const char*>& positionals, size_t maxPositionals,
                                  HelpPrinter printHelp) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!std::strcmp(argument, "--help") || !std::strcmp(argument, "-h")) {
      printHelp(stdout);
      return kExitOk;
    }
    if (argument[0] != '-') {
      if (positionals.size() == maxPositionals) {
        return Refuse(argv[0], "unexpected argument '" + std::string(argument) + "'", printHelp);
      }
      positionals.push_back(argument);
      continue;
    }
    const Option* option = FindOption(options, argument);
    if (option == nullptr) {
      return Refuse(argv[0], "unknown option '" + std::string(argument) + "'", printHelp);
    }
    if (option->valueName == nullptr) {
      *option->destination = option->name;
      continue;
    }
    if (i + 1 == argc) {
      return Refuse(argv[0], std::string(argument) + " needs " + option->valueName, printHelp);
    }
    *option->destination = argv[++i];
  }
  return std::nullopt;
}

int UsageError(HelpPrinter printHelp) {
  printHelp(stderr);
  return kExitUsage;
}

void PrintExitCodes(FILE* out) {
  std::fprintf(out,
               "exit codes:\n"
               "  %2d  done\n"
               "  %2d  wrong arguments\n"
               "  %2d  refused input: a malformed file, key or value\n"
               "  %2d  out of memory\n"
               "  %2d  a file could not be read or written\n",
               kExitOk, kExitUsage, kExitInput, kExitOsError, kExitIo);
}

}  // namespace qdb::tool
