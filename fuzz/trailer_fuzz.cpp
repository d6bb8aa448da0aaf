// Trailer detection over arbitrary file contents, through a MemoryStream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "stream/byte_stream.h"
#include "signature/trailer.h"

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

  uint8_t stored[kStoredValueSize];
  // A known fill shows later which bytes the reader left unwritten.
  std::memset(stored, 0x77, sizeof stored);
  SignatureKind kind;
  uint32_t signedLength = 0;
  if (FindSignatureTrailer(stream, stored, &kind, &signedLength)) {
    switch (kind) {
      case SignatureKind::BinaryDsa:
        // Nothing may follow a binary trailer.
        Check(signedLength + kBinaryTrailerSize == size);
        Check(std::memcmp(stored, data + signedLength, kStoredValueSize) == 0);
        break;
      case SignatureKind::TextDsa:
        // Up to 99 bytes may follow the 96 of the trailer: with signedLength 100, size runs from
        // 196 to 295. The first condition must come first, as the subtraction would wrap in a
        // shorter file.
        Check(signedLength + 96 <= size && size - signedLength - 96 <= 99);
        Check(std::memcmp(data + signedLength, "KRVSignA", 8) == 0);
        break;
      case SignatureKind::TextMd5:
        Check(signedLength + 48 <= size && size - signedLength - 48 <= 99);
        Check(std::memcmp(data + signedLength, "KRV_MD5a", 8) == 0);
        // An MD5 digest has 16 bytes, so the rest of the buffer must still hold the fill.
        for (uint32_t i = 16; i < kStoredValueSize; ++i) Check(stored[i] == 0x77);
        break;
    }
  }
  // Every reader alone, with its outputs left out.
  ReadBinaryTrailer(stream, nullptr, nullptr);
  // Null outputs must be accepted whether or not a trailer is found.
  ReadTextDsaTrailer(stream, nullptr, nullptr);
  ReadTextMd5Trailer(stream, nullptr, nullptr);
  return 0;
}
