// The .reg reader over arbitrary bytes (UTF-16 ones converted first), and
// the lookups the product discovery makes in what it read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/platform.h"
#include "platform/registry_file.h"

using namespace qdb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegistryTree tree = ParseRegistryFile(RegistryFileText(text, Platform::Default()));
  constexpr std::string_view kKey = "HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0";
  for (std::string_view name : {"Zevra4ProgramFolder", "SetupVersion", ""}) {
    // A value belongs to a key, so its key exists.
    if (tree.Find(kKey, name) != nullptr && !tree.HasKey(kKey)) std::abort();
  }
  tree.HasKey("HKEY_LOCAL_MACHINE");
  return 0;
}
