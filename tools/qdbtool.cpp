// qdbtool: the publisher's side of the updater. Keys, signing, verification
// with reasons, and building and inspecting package description files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "tools/arguments.h"
#include "tools/command.h"

namespace qdb::tool {
namespace {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool COMMAND [ARGS]\n\n"
               "The publisher's tool for QDB database updates.\n\n"
               "commands:\n");
  auto commands = Registry();
  std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  for (const Command& c : commands) {
    std::fprintf(out, "  %-8s %s\n           %s\n", c.name, c.usage, c.summary);
  }
  std::fprintf(out,
               "\n'qdbtool COMMAND --help' describes one command and its exit codes.\n"
               "'qdbtool --version' prints the version.\n\n");
  PrintExitCodes(out);
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) {
  Registry().push_back(command);
}

}  // namespace qdb::tool

int main(int argc, char** argv) {
  using namespace qdb::tool;
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("qdbtool %s\n", QDB_VERSION);
    return kExitOk;
  }
  for (const Command& c : Registry()) {
    if (std::strcmp(c.name, argv[1]) != 0) continue;
    // Memory can run out anywhere (a huge file to sign, a system under a
    // limit); the command then ends with a message, never an abort. Outputs
    // are written whole or not at all, so nothing is left half done.
    try {
      return c.run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "qdbtool %s: out of memory\n", c.name);
      return kExitOsError;
    }
  }
  std::fprintf(stderr, "qdbtool: unknown command '%s'\n\n", argv[1]);
  PrintHelp(stderr);
  return kExitUsage;
}
