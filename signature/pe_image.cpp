#include "signature/pe_image.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "signature/pe_headers.h"
#include "stream/byte_stream.h"
#include "stream/little_endian.h"

namespace qdb {
namespace {

constexpr uint32_t kChecksumField = 64;  // in the optional header
constexpr uint32_t kCertificateDirectory = 4;

bool ReadAt(ByteStream& stream, uint64_t offset, uint8_t* dst, uint32_t count) {
  const uint32_t size = stream.GetSize();
  if (offset > size || count > size - offset || offset > INT32_MAX) return false;
  stream.Seek(static_cast<int32_t>(offset), SeekOrigin::Begin);
  uint32_t got = 0;
  return stream.Read(dst, count, &got) && got == count;
}

// WIN_CERTIFICATE: dwLength (with the header), wRevision, wCertificateType.
constexpr uint32_t kCertificateHeaderSize = 8;
constexpr uint16_t kCertificateRevision = 0x0200;
constexpr uint16_t kPkcsSignedData = 2;
constexpr uint32_t kTableAlignment = 8;
// A SEQUENCE tag, a length byte and up to 4 length bytes after it.
constexpr uint32_t kDerHeaderMax = 6;

uint64_t AlignUp(uint64_t n) { return (n + kTableAlignment - 1) / kTableAlignment * kTableAlignment; }

// The size of the DER SEQUENCE whose first `available` bytes are given,
// header included; 0 when they do not begin one with a definite length in
// its shortest form.
uint64_t DerSequenceSize(const uint8_t* der, uint32_t available) {
  if (available < 2 || der[0] != 0x30) return 0;
  if (der[1] < 0x80) return 2 + der[1];
  const uint32_t count = der[1] & 0x7f;  // 0: the indefinite form
  if (count == 0 || count > 4 || available < 2 + count || der[2] == 0) return 0;
  uint64_t length = 0;
  for (uint32_t i = 0; i < count; ++i) length = length << 8 | der[2 + i];
  if (length < 0x80) return 0;  // fits the short form
  return 2 + count + length;
}

bool AllZero(ByteStream& stream, uint32_t offset, uint32_t count) {
  uint8_t bytes[kTableAlignment] = {};
  if (count == 0) return true;
  if (count > sizeof bytes || !ReadAt(stream, offset, bytes, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// Checks the entry at `at` and returns where the next one begins, or 0.
uint64_t NextCertificate(ByteStream& stream, uint32_t at, uint64_t end) {
  uint8_t head[kCertificateHeaderSize + kDerHeaderMax];
  const auto headSize = static_cast<uint32_t>(std::min<uint64_t>(sizeof head, end - at));
  if (headSize < kCertificateHeaderSize || !ReadAt(stream, at, head, headSize)) return 0;
  const uint32_t length = LoadLe32(head);
  const uint64_t next = at + AlignUp(length);
  if (length < kCertificateHeaderSize || next > end ||
      LoadLe16(head + 4) != kCertificateRevision || LoadLe16(head + 6) != kPkcsSignedData) {
    return 0;
  }
  const uint32_t content = length - kCertificateHeaderSize;
  const uint64_t der = DerSequenceSize(
      head + kCertificateHeaderSize, std::min(headSize - kCertificateHeaderSize, content));
  if (der == 0 || der > content) return 0;
  const uint64_t derEnd = at + kCertificateHeaderSize + der;
  if (next - derEnd >= kTableAlignment ||
      !AllZero(stream, static_cast<uint32_t>(derEnd), static_cast<uint32_t>(next - derEnd))) {
    return 0;
  }
  return next;
}

}  // namespace

bool IsStrictCertificateTable(ByteStream& stream, uint32_t offset, uint32_t size) {
  const uint64_t end = uint64_t{offset} + size;
  if (size == 0 || offset % kTableAlignment != 0 || end > stream.GetSize()) return false;
  for (uint64_t at = offset; at < end;) {
    at = NextCertificate(stream, static_cast<uint32_t>(at), end);
    if (at == 0) return false;
  }
  return true;
}

bool ReadPeSignatureFields(ByteStream& stream, PeSignatureFields* fields) {
  uint8_t mz[kMzHeaderSize];
  const auto at = ReadAt(stream, 0, mz, sizeof mz) ? PeHeaderOffset(mz) : std::nullopt;
  if (!at || *at > stream.GetSize()) return false;
  // The headers and the data directory up to the end of the certificate-table
  // entry, in one read: as much of them as the file holds.
  uint8_t header[kPeHeadersSize + kPeTableEntrySize * (kCertificateDirectory + 1)];
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(sizeof header, stream.GetSize() - *at));
  const auto headers =
      ReadAt(stream, *at, header, count) ? ParsePeHeaders(*at, {header, count}) : std::nullopt;
  if (!headers || headers->dataDirectoryCount <= kCertificateDirectory) return false;
  const uint64_t entry = headers->dataDirectories + kPeTableEntrySize * kCertificateDirectory;
  const uint64_t entryEnd = entry + kPeTableEntrySize;
  if (entryEnd > headers->optionalHeader + headers->optionalHeaderSize || entryEnd - *at > count) {
    return false;
  }
  if (fields != nullptr) {
    const uint8_t* stored = header + (entry - *at);
    // No overflow: the file holds these bytes.
    fields->checksumOffset = static_cast<uint32_t>(headers->optionalHeader + kChecksumField);
    fields->tableEntryOffset = static_cast<uint32_t>(entry);
    fields->tableOffset = LoadLe32(stored);
    fields->tableSize = LoadLe32(stored + 4);
  }
  return true;
}

void BlankPeSignatureFields(const PeSignatureFields& fields, uint32_t position,
                            uint8_t* bytes, uint32_t count) {
  const uint64_t end = uint64_t{position} + count;
  const struct { uint32_t offset, size; } blanked[] = {
      {fields.checksumOffset, kPeChecksumSize}, {fields.tableEntryOffset, kPeTableEntrySize}};
  for (const auto& field : blanked) {
    const uint64_t from = std::max<uint64_t>(field.offset, position);
    const uint64_t to = std::min<uint64_t>(uint64_t{field.offset} + field.size, end);
    if (from < to) std::memset(bytes + (from - position), 0, to - from);
  }
}

}  // namespace qdb
