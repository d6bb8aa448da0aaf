// The program's entry point: a GUI WinMain on Windows, main elsewhere. Both
// hand the command-line text after the program's name to the update run.
#include <new>
#include <string>
#include <vector>

#include "updater/command_line.h"
#include "updater/run_report.h"
#include "updater/run_state.h"
#include "updater/update_run.h"
#include "platform/library_search.h"
#include "platform/platform.h"

namespace {

int Run(qdb::ModuleHandle module, const char* commandLine) {
  try {
    qdb::RunState state;
    return qdb::RunUpdate(qdb::Platform::Default(), module, commandLine, state);
  } catch (const std::bad_alloc&) {
    return qdb::kOutOfMemory;
  }
}

}  // namespace

#ifdef _WIN32
extern "C" int __stdcall WinMain(void* instance, void* /*previous*/,
                                 char* commandLine, int /*show*/) {
  qdb::NarrowLibrarySearch();
  return Run(reinterpret_cast<qdb::ModuleHandle>(instance), commandLine);
}
#else
int main(int argc, char** argv) {
  try {
    const std::string commandLine =
        qdb::JoinCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return Run(0, commandLine.c_str());
  } catch (const std::bad_alloc&) {
    return qdb::kOutOfMemory;
  }
}
#endif
