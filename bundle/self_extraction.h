// The bundle's run: check the bundle's own file, extract its payload into a
// new private folder under the user's temporary folder, run the updater from
// there with the caller's arguments and its storage folder, and pass on its
// exit code. The folder goes on every outcome; one that could not go (a
// file still open) goes at the next start of any bundle.
#pragma once

#include "platform/extraction.h"
#include "platform/platform.h"

namespace qdb {

// `commandLine` is the text after the program's name; `updaterName` the
// name of entry 0 on this system. Returns the updater's exit code, or the
// updater's kArchiveDamaged (kOutOfMemory when memory ran out;
// updater/run_report.h) after the message for that result, in a box unless
// /silent, when the bundle could not run it.
int RunBundle(Platform& platform, Extraction& extraction, ModuleHandle module,
              const char* commandLine, const char* updaterName);

}  // namespace qdb
