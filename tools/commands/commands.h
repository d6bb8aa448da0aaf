// qdbtool's commands, one file each in this folder, named as the user types
// the command. qdbtool.cpp lists them in its table and dispatches by name.
#pragma once

namespace qdb::tool {

struct Command {
  const char* name;
  const char* usage;    // one line: the arguments after the name
  const char* summary;  // one line: what it does
  int (*run)(int argc, char** argv);  // argv[0] is the command's name
  bool offersJson = false;  // takes --json: its errors then come as an object too
};

extern const Command kBundleCommand;
extern const Command kCheckCommand;
extern const Command kInspectCommand;
extern const Command kKeygenCommand;
extern const Command kPackCommand;
extern const Command kSignCommand;
extern const Command kVerifyCommand;

}  // namespace qdb::tool
