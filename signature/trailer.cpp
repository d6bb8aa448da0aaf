#include "signature/trailer.h"

#include <cstring>

#include "stream/byte_stream.h"
#include "platform/runtime_number.h"
#include "signature/md5.h"
#include "signature/pe_image.h"

namespace qdb {
namespace {

constexpr uint32_t kTagSize = 8;

// One text trailer format: an opening tag, the value in hex digits and the
// closing tag, with `distance` bytes from the opening to the closing tag.
struct TextTrailerFormat {
  const char* tag;
  uint32_t distance;
  uint32_t valueSize;
};

constexpr TextTrailerFormat kTextDsa = {"KRVSignA", 88, kStoredValueSize};
constexpr TextTrailerFormat kTextMd5 = {"KRV_MD5a", 40, kDigestSize};

// How far back from the end of the file the closing tag is looked for.
constexpr uint32_t kClosingTagCandidates = 100;

// Reads `count` bytes that begin `back` bytes before the end. Offsets are
// taken from the end so they stay small whatever the file's size; a short
// read (a file that shrank meanwhile) is no trailer.
bool ReadFromEnd(ByteStream& stream, uint32_t back, uint8_t* dst,
                 uint32_t count) {
  stream.Seek(-static_cast<int32_t>(back), SeekOrigin::End);
  uint32_t got = 0;
  return stream.Read(dst, count, &got) && got == count;
}

bool ReadTextTrailer(ByteStream& stream, const TextTrailerFormat& format,
                     uint8_t* storedValue, uint32_t* signedLength) {
  const uint32_t size = stream.GetSize();
  if (size <= kTagSize) return false;
  // Candidates for the closing tag: size - 8 back to size - 107, never
  // below offset 1. The one nearest the end decides.
  uint32_t closing = size - kTagSize;
  uint8_t tag[kTagSize];
  for (uint32_t tried = 1;; ++tried) {
    if (!ReadFromEnd(stream, size - closing, tag, kTagSize)) return false;
    if (std::memcmp(tag, format.tag, kTagSize) == 0) break;
    if (--closing == 0 || tried == kClosingTagCandidates) return false;
  }
  if (closing < format.distance) return false;

  const uint32_t opening = closing - format.distance;
  uint8_t block[kTextDsa.distance + kTagSize];
  const uint32_t blockSize = format.distance + kTagSize;
  if (!ReadFromEnd(stream, size - opening, block, blockSize)) return false;
  if (std::memcmp(block, format.tag, kTagSize) != 0) return false;

  if (storedValue != nullptr) {
    DecodeHexBytes(storedValue, format.valueSize,
                   reinterpret_cast<const char*>(block + kTagSize));
  }
  if (signedLength != nullptr) *signedLength = opening;
  return true;
}

// strtoul(pair, nullptr, 16) of a pair of at most two characters.
uint8_t PairValue(const char* pair) {
  const char text[3] = {pair[0], pair[0] ? pair[1] : '\0', '\0'};
  return static_cast<uint8_t>(HexToUnsigned(text));
}

}  // namespace

void DecodeHexBytes(uint8_t* dst, uint32_t count, const char* digits) {
  for (uint32_t i = 0; i < count; ++i) dst[i] = PairValue(digits + 2 * i);
}

bool ReadBinaryTrailer(ByteStream& stream, uint8_t* storedValue,
                       uint32_t* signedLength) {
  return ReadBinaryTrailerBefore(stream, stream.GetSize(), storedValue, signedLength);
}

bool ReadBinaryTrailerBefore(ByteStream& stream, uint32_t end, uint8_t* storedValue,
                             uint32_t* signedLength) {
  const uint32_t size = stream.GetSize();
  // Read from the end, in offsets a seek can take.
  if (end > size || end < kBinaryTrailerSize || size - end > INT32_MAX - kBinaryTrailerSize) {
    return false;
  }
  const uint32_t back = size - end;
  uint8_t tag[kTagSize];
  if (!ReadFromEnd(stream, back + kTagSize, tag, kTagSize) ||
      std::memcmp(tag, "KRVSignd", kTagSize) != 0) {
    return false;
  }
  uint8_t value[kStoredValueSize];
  if (!ReadFromEnd(stream, back + kBinaryTrailerSize, value, kStoredValueSize)) {
    return false;
  }
  if (storedValue != nullptr) std::memcpy(storedValue, value, kStoredValueSize);
  if (signedLength != nullptr) *signedLength = end - kBinaryTrailerSize;
  return true;
}

bool ReadTextDsaTrailer(ByteStream& stream, uint8_t* storedValue,
                        uint32_t* signedLength) {
  return ReadTextTrailer(stream, kTextDsa, storedValue, signedLength);
}

bool ReadTextMd5Trailer(ByteStream& stream, uint8_t* storedValue,
                        uint32_t* signedLength) {
  return ReadTextTrailer(stream, kTextMd5, storedValue, signedLength);
}

bool FindSignatureTrailer(ByteStream& stream, uint8_t* storedValue,
                          SignatureKind* kind, uint32_t* signedLength) {
  SignatureKind found;
  if (ReadBinaryTrailer(stream, storedValue, signedLength)) {
    found = SignatureKind::BinaryDsa;
  } else if (ReadTextDsaTrailer(stream, storedValue, signedLength)) {
    found = SignatureKind::TextDsa;
  } else if (ReadTextMd5Trailer(stream, storedValue, signedLength)) {
    found = SignatureKind::TextMd5;
  } else {
    return false;
  }
  if (kind != nullptr) *kind = found;
  return true;
}

bool LocateSignatureTrailer(ByteStream& stream, uint8_t* storedValue,
                            SignatureKind* kind, uint32_t* signedLength,
                            PeSignatureFields* certificates) {
  PeSignatureFields pe;
  if (!ReadPeSignatureFields(stream, &pe) || pe.tableSize == 0) {
    return FindSignatureTrailer(stream, storedValue, kind, signedLength);
  }
  // Signed for Windows too: the table must end the file, hold nothing but
  // its certificates, and the trailer lie between the rewritten header
  // fields and the table.
  const uint32_t size = stream.GetSize();
  const uint32_t headerEnd = pe.tableEntryOffset + kPeTableEntrySize;
  if (pe.tableOffset > size || size - pe.tableOffset != pe.tableSize ||
      pe.tableOffset < headerEnd || pe.tableOffset - headerEnd < kBinaryTrailerSize ||
      !IsStrictCertificateTable(stream, pe.tableOffset, pe.tableSize) ||
      !ReadBinaryTrailerBefore(stream, pe.tableOffset, storedValue, signedLength)) {
    return false;
  }
  if (kind != nullptr) *kind = SignatureKind::BinaryDsa;
  if (certificates != nullptr) *certificates = pe;
  return true;
}

bool DetectSignatureTrailer(Platform& platform, const char* path,
                            uint8_t* storedValue, SignatureKind* kind,
                            uint32_t* signedLength, PeSignatureFields* certificates) {
  FileStream stream(platform);
  if (!stream.Open(path)) return false;
  const bool found =
      LocateSignatureTrailer(stream, storedValue, kind, signedLength, certificates);
  stream.Close();
  return found;
}

}  // namespace qdb
