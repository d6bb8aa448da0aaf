/*
 * Walks a command's arguments once from left to right, storing option values through the pointers
 * in the option table and collecting the rest as positionals. The first help request or misfit
 * ends the walk with an exit code, so what was stored before it may be incomplete and callers
 * should use the values only when no code came back.
 */
#include "tools/arguments.h"

#include <cstring>
#include <string_view>

#include "tools/exit_codes.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

const Option* FindOption(std::span<const Option> options, std::string_view name) {
  for (const Option& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

std::optional<int> ParseArguments(int argc, char** argv, std::span<const Option> options,
                                  std::vector<const char*>& positionals, size_t maxPositionals,
                                  HelpPrinter printHelp) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    // An empty argument is positional too, as its first character is the terminator; a lone "-" is
    // not, and ends as an unknown option.
    const bool positional = optionsEnded || argument[0] != '-';
    // Tested only while options are still open, so a second "--" is an ordinary positional.
    if (!positional && !std::strcmp(argument, "--")) {
      optionsEnded = true;
      continue;
    }
    if (!positional && (!std::strcmp(argument, "--help") || !std::strcmp(argument, "-h"))) {
      printHelp(stdout);
      return kExitOk;
    }
    if (positional) {
      if (positionals.size() == maxPositionals) {
        return UsageError(argv[0], "unexpected argument '" + std::string(argument) + "'");
      }
      positionals.push_back(argument);
      continue;
    }
    // "--name=VALUE" is "--name VALUE"; the value may hold '=' itself.
    char* equals = argument[1] == '-' ? std::strchr(argument, '=') : nullptr;
    const std::string_view name(argument, equals ? equals - argument : std::strlen(argument));
    const Option* option = FindOption(options, name);
    if (option == nullptr) {
      return UsageError(argv[0], "unknown option '" + std::string(name) + "'");
    }
    if (option->valueName == nullptr) {
      if (equals) return UsageError(argv[0], std::string(name) + " takes no value");
      *option->destination = option->name;
    } else if (equals) {
      *option->destination = equals + 1;
    } else if (i + 1 == argc) {
      // Reached when the option is the last argument. Otherwise the next argument is taken as the
      // value whatever it starts with, so "--key --help" stores "--help" and prints no help.
      return UsageError(argv[0], std::string(name) + " needs " + option->valueName);
    } else {
      *option->destination = argv[++i];
    }
  }
  return std::nullopt;
}

int UsageError(const char* command, const std::string& problem) {
  PrintError(command, "%s", problem);
  std::fprintf(stderr, "see 'qdbtool help %s'\n", command);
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
