// The bundle's entry point: a GUI WinMain on Windows, main elsewhere. Both
// hand the command-line text after the program's name to the bundle's run.
#include <new>
#include <string>
#include <vector>

#include "bundle/payload_format.h"
#include "bundle/self_extraction.h"
#include "bundle/stub_mark.h"
#include "updater/command_line.h"
#include "updater/run_report.h"
#include "platform/extraction.h"
#include "platform/library_search.h"
#include "platform/platform.h"

#ifdef _WIN32
namespace {
// The run takes entry 0's name from the mark, so the mark stays in the file.
constexpr qdb::StubMark kMark = qdb::MakeStubMark(qdb::kWindowsUpdaterName);
}  // namespace

extern "C" int __stdcall WinMain(void* instance, void* /*previous*/, char* commandLine,
                                 int /*show*/) {
  // Before anything loads a DLL by name: the bundle runs from Downloads.
  qdb::NarrowLibrarySearch();
  return qdb::RunBundle(qdb::Platform::Default(), qdb::Extraction::Default(),
                        reinterpret_cast<qdb::ModuleHandle>(instance), commandLine,
                        kMark.updaterName);
}
#else
namespace {
constexpr qdb::StubMark kMark = qdb::MakeStubMark(qdb::kLinuxUpdaterName);
}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string commandLine =
        qdb::JoinCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    return qdb::RunBundle(qdb::Platform::Default(), qdb::Extraction::Default(), 0,
                          commandLine.c_str(), kMark.updaterName);
  } catch (const std::bad_alloc&) {
    return qdb::kOutOfMemory;
  }
}
#endif
