// qdbtool: the publisher's side of the updater. Keys, signing, verification
// with reasons, and building and inspecting package description files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tools/arguments.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/reporting/json_output.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

// Every command, in the order the help lists them.
const Command* const kCommands[] = {
    &kBundleCommand, &kCheckCommand, &kInspectCommand, &kKeygenCommand,
    &kPackCommand,   &kSignCommand,  &kVerifyCommand,
};

void PrintToolHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool COMMAND [ARGS]\n\n"
               "The publisher's tool for QDB database updates.\n\n"
               "commands:\n");
  for (const Command* c : kCommands) {
    std::fprintf(out, "  %-8s %s\n           %s\n", c->name, c->usage, c->summary);
  }
  std::fprintf(out,
               "\n'qdbtool COMMAND --help' or 'qdbtool help COMMAND' describes one command\n"
               "and its exit codes. Options take their value as --name VALUE or\n"
               "--name=VALUE; after '--' every argument is a file.\n"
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

const Command* FindCommand(const char* name) {
  for (const Command* c : kCommands) {
    if (!std::strcmp(c->name, name)) return c;
  }
  return nullptr;
}

// As a command's usage errors: the problem, then where the help is.
int ToolUsageError(const std::string& problem) {
  Print(stderr, "qdbtool: %s\nsee 'qdbtool help'\n", problem);
  return kExitUsage;
}

int UnknownCommand(const char* name) {
  return ToolUsageError("unknown command '" + std::string(name) + "'");
}

// Memory can run out anywhere (a huge file to sign, a system under a
// limit); the command then ends with a message, never an abort. Outputs are
// written whole or not at all, so nothing is left half done.
int RunCommand(const Command& command, int argc, char** argv) {
  int code;
  try {
    code = command.run(argc, argv);
  } catch (const std::bad_alloc&) {
    PrintError(command.name, "out of memory");
    code = kExitOsError;
  }
  if (command.offersJson) EndJsonCommand(command.name, code, argc, argv);
  return code;
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) return ToolUsageError("no command given");
  const bool help = !std::strcmp(argv[1], "help");
  if ((help && argc == 2) || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    PrintToolHelp(stdout);
    return kExitOk;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("qdbtool %s\n", QDB_VERSION);
    return kExitOk;
  }
  if (help) {
    // "help COMMAND" is "COMMAND --help".
    const Command* command = FindCommand(argv[2]);
    if (command == nullptr) return UnknownCommand(argv[2]);
    char helpOption[] = "--help";
    char* arguments[] = {argv[2], helpOption, nullptr};
    return RunCommand(*command, 2, arguments);
  }
  const Command* command = FindCommand(argv[1]);
  return command ? RunCommand(*command, argc - 1, argv + 1) : UnknownCommand(argv[1]);
}

}  // namespace

}  // namespace qdb::tool

int main(int argc, char** argv) {
  using namespace qdb::tool;
  const int code = Dispatch(argc, argv);
  // What went to stdout must have arrived: a full disk or a closed pipe is a
  // write failure, not success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "qdbtool: cannot write the standard output: %s\n", std::strerror(errno));
    return kExitIo;
  }
  return code;
}
