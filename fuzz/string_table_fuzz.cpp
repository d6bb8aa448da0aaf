// Loading a message from an arbitrary string-table block: the walk over the
// block's 16 counted entries and the conversion of the one asked for.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "updater/messages.h"
#include "platform/fake_platform.h"

using namespace qdb;

// Byte 0 picks the entry, byte 1 the buffer's size; the block follows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t id = 0x100 + (data[0] & 15);
  const uint32_t bufferSize = data[1];
  // An exactly sized copy, so a read past the block is caught. Empty data
  // would mean "no block": that case is the table's own.
  if (size == 2) return 0;
  FakePlatform platform;
  platform.SetStringBlock(static_cast<uint16_t>((id >> 4) + 1), kLanguageEnglish,
                          std::vector<uint8_t>(data + 2, data + size));
  auto buffer = std::make_unique<char[]>(bufferSize + (bufferSize == 0));
  const uint32_t units =
      LoadMessage(platform, 0, id, buffer.get(), bufferSize, kLanguageEnglish);
  if (units != 0) {
    bool terminated = false;
    for (uint32_t i = 0; i < bufferSize && !terminated; ++i) terminated = buffer[i] == '\0';
    if (!terminated) std::abort();
  }
  return 0;
}
