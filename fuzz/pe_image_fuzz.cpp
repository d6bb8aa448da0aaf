// The PE header reader and the trailer rule for Authenticode-signed files,
// over arbitrary file contents, through a MemoryStream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "signature/pe_image.h"
#include "signature/trailer.h"
#include "stream/byte_stream.h"

using namespace qdb;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> contents(data, data + size);
  MemoryStream stream;
  stream.Open(contents.data(), static_cast<uint32_t>(size));

  PeSignatureFields pe;
  if (ReadPeSignatureFields(stream, &pe)) {
    // The sums are made in 64 bits, since an offset near the 32-bit limit would wrap to a small
    // number and pass.
    Check(uint64_t{pe.checksumOffset} + kPeChecksumSize <= pe.tableEntryOffset);
    Check(uint64_t{pe.tableEntryOffset} + kPeTableEntrySize <= size);
    BlankPeSignatureFields(pe, 0, contents.data(), static_cast<uint32_t>(size));
    // The stream was opened on this buffer, so the original bytes go back before the trailer is
    // looked for.
    std::memcpy(contents.data(), data, size);
  }

  uint8_t stored[kStoredValueSize];
  SignatureKind kind;
  uint32_t signedLength = 0;
  PeSignatureFields certificates;
  if (LocateSignatureTrailer(stream, stored, &kind, &signedLength, &certificates) &&
      certificates.tableSize != 0) {
    // A nonzero table size means the file is laid out as signed bytes, binary trailer and
    // certificate table, with the table reaching exactly to the end.
    Check(kind == SignatureKind::BinaryDsa);
    Check(uint64_t{certificates.tableOffset} + certificates.tableSize == size);
    Check(certificates.tableOffset % 8 == 0 && certificates.tableSize % 8 == 0);
    Check(signedLength + kBinaryTrailerSize == certificates.tableOffset);
    // The signed bytes must cover the headers up to and including the table's entry.
    Check(signedLength >= certificates.tableEntryOffset + kPeTableEntrySize);
    Check(std::memcmp(stored, data + signedLength, kStoredValueSize) == 0);
  }
  return 0;
}
