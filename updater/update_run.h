// One update run, from the command line to the exit code.
#pragma once

#include "updater/run_state.h"
#include "platform/platform.h"

namespace qdb {

// `module` is the program's own module (it holds the message table) and
// `commandLine` the text after the program's name. Returns the exit code.
int RunUpdate(Platform& platform, ModuleHandle module, const char* commandLine,
              RunState& state);

}  // namespace qdb
