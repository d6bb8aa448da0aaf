// qdbtool's subcommands. Each command file registers its commands at start
// through a CommandRegistration object; qdbtool.cpp dispatches by name.
#pragma once

namespace qdb::tool {

struct Command {
  const char* name;
  const char* usage;    // one line: the arguments after the name
  const char* summary;  // one line: what it does
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  bool offersJson = false;  // takes --json: its errors then come as an object too
};

struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};

// Exit codes shared by every command.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 64,     // wrong arguments
  kExitInput = 65,     // refused input: a malformed file or value
  kExitOsError = 71,   // the system refused a resource: out of memory
  kExitIo = 74,        // a file could not be read or written
};

}  // namespace qdb::tool
