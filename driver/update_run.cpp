/*
 * Fills the run state with a message language, then from the command line, whose own settings win.
 */
#include "driver/update_run.h"

#include "driver/command_line.h"
#include "driver/messages.h"

namespace qdb {

int RunUpdate(Platform& platform, ModuleHandle /*module*/,
              const char* commandLine, RunState& state) {
  state.messageLanguage = ChooseLanguage(platform);
  ParseCommandLine(commandLine, state);
  return 0;
}

}  // namespace qdb
