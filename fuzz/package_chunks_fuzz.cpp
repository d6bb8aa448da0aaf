// The chunk walk over arbitrary description data, as if inflated: random
// bytes rarely survive zlib, so the walk gets a target of its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "package/package_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // Exactly sized heap copy, so any read past the end is caught.
  auto copy = std::make_unique<uint8_t[]>(size + (size == 0));
  std::memcpy(copy.get(), data, size);
  qdb::PartRecordTable table;
  const uint32_t status = qdb::ReadDescriptionData(copy.get(), static_cast<uint32_t>(size), table);
  if (status != 0 && status != qdb::PackageFormatError) std::abort();
  // A record is written whole from one good part, or not at all.
  for (const qdb::PartRecord* record : {&table.qdb(), &table.setup()}) {
    if (record->packagedName.empty() && record->packagedVersion != qdb::kNoVersion) std::abort();
  }
  return 0;
}
