// The INI reader over arbitrary text, and the copy of a value into a caller's
// buffer as GetPrivateProfileStringA makes it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/posix/profile_file.h"

using namespace qdb;

// The first byte is the buffer's size; the text follows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t bufferSize = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ProfileSections sections = ParseProfileFile(text);
  // Exactly sized, so a write past the end is caught.
  auto buffer = std::make_unique<char[]>(bufferSize + (bufferSize == 0));
  for (std::string_view key : {"part.qdb", "part.setup"}) {
    const uint32_t copied =
        CopyProfileValue(sections.Find("Parts", key), "", buffer.get(), bufferSize);
    if (bufferSize == 0 ? copied != 0 : copied >= bufferSize || buffer[copied] != '\0') {
      std::abort();
    }
  }
  return 0;
}
