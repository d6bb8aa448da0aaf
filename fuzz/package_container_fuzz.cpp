// The package description reader over arbitrary file contents, held in
// memory: container header, inflation and the chunk walk behind it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "package/package_reader.h"
#include "stream/little_endian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  // Inflation may go on into the zeros past the end of the file up to the
  // unpackedSize the header allows. Large sizes only slow every run down;
  // the growth of the output and the walk behind it are the same at 1 MiB.
  constexpr uint32_t kMaxUnpacked = 1u << 20;
  if (size >= 20 && qdb::LoadLe32(data + 16) > kMaxUnpacked) {
    return 0;
  }
  std::vector<uint8_t> file(data, data + size);  // exactly sized, so overreads show
  qdb::MemoryStream stream;
  if (!stream.Open(file.data(), static_cast<uint32_t>(file.size()))) return 0;
  qdb::PartRecordTable table;
  qdb::PackageFault fault;
  const uint32_t status = qdb::ReadPackageDescriptionFrom(stream, table, &fault);
  if (status != 0 && status != qdb::PackageFormatError) std::abort();
  return 0;
}
