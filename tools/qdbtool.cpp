// qdbtool: the publisher's side of the updater. Keys, signing, verification
// with reasons, and building and inspecting package description files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/json_output.h"
#include "tools/printing.h"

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
               "'qdbtool --version' prints the version.\n\n"
               "Text: on Windows qdbtool writes to a console in wide characters, so it\n"
               "shows the letters of the updater's message boxes whatever the console's\n"
               "code page, and to a file or a pipe in the ANSI code page, as Windows\n"
               "programs do; on Linux it writes UTF-8. Control characters in names and\n"
               "in text from files, and bytes of a Linux name that are not UTF-8, show\n"
               "as \\xNN or \\uNNNN. --json output is UTF-8 on every system (there a\n"
               "Linux name that is not UTF-8 shows U+FFFD). With --json, a command that\n"
               "fails prints {exit_code, error} instead of its object; the error goes to\n"
               "stderr as well, and warnings go to stderr in every command.\n\n");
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
    if (std::strcmp(c.name, argv[1])) continue;
    const int code = c.run(argc - 1, argv + 1);
    if (c.offersJson) EndJsonCommand(c.name, code, argc - 1, argv + 1);
    return code;
  }
  Print(stderr, "qdbtool: unknown command '%s'\n\n", argv[1]);
  PrintHelp(stderr);
  return kExitUsage;
}
