// The updater's command line: split into tokens and parsed into the run
// state, as the entry point does with the text after the program's name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "updater/command_line.h"
#include "updater/messages.h"

using namespace qdb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* line = text.c_str();  // the line ends at a zero byte, as a C string does
  const std::vector<std::string> tokens = SplitCommandLine(line);
  // No token holds a quote it was quoted with, so joining splits back the same.
  if (SplitCommandLine(JoinCommandLine(tokens).c_str()) != tokens) std::abort();

  RunState state;
  ParseCommandLine(line, state);
  if (state.messageLanguage != 0 && state.messageLanguage != kLanguageCzech &&
      state.messageLanguage != kLanguageEnglish) {
    std::abort();
  }
  if (!state.storageFolder.empty()) {
    bool found = false;
    for (const std::string& token : tokens) found = found || token == state.storageFolder;
    if (!found) std::abort();
  }
  return 0;
}
