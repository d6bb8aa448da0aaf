#include "signature/pe_image.h"

#include <algorithm>
#include <cstring>

#include "stream/byte_stream.h"

namespace qdb {
namespace {

constexpr uint32_t kNewHeaderPointer = 0x3c;  // e_lfanew in the MZ header
constexpr uint32_t kFileHeaderSize = 4 + 20;  // "PE\0\0" and the COFF header
constexpr uint32_t kOptionalHeaderSizeField = 4 + 16;
constexpr uint32_t kChecksumField = 64;       // in the optional header
constexpr uint32_t kCertificateDirectory = 4;

// Where the two header forms differ: the count of directory entries and the
// first entry, from the start of the optional header.
struct OptionalHeaderForm {
  uint16_t magic;
  uint32_t directoryCountField;
  uint32_t firstDirectory;
};
constexpr OptionalHeaderForm kForms[] = {{0x10b, 92, 96}, {0x20b, 108, 112}};

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Little32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool ReadAt(ByteStream& stream, uint32_t offset, uint8_t* dst, uint32_t count) {
  const uint32_t size = stream.GetSize();
  if (offset > size || count > size - offset || offset > INT32_MAX) return false;
  stream.Seek(static_cast<int32_t>(offset), SeekOrigin::Begin);
  uint32_t got = 0;
  return stream.Read(dst, count, &got) && got == count;
}

}  // namespace

bool ReadPeSignatureFields(ByteStream& stream, PeSignatureFields* fields) {
  uint8_t mz[kNewHeaderPointer + 4];
  if (!ReadAt(stream, 0, mz, sizeof mz) || std::memcmp(mz, "MZ", 2) != 0) return false;
  const uint32_t peOffset = Little32(mz + kNewHeaderPointer);
  // The file header and the larger optional header's fields up to the end of
  // the certificate-table entry.
  uint8_t header[kFileHeaderSize + 112 + 8 * (kCertificateDirectory + 1)];
  if (!ReadAt(stream, peOffset, header, kFileHeaderSize + 2) ||
      std::memcmp(header, "PE\0\0", 4) != 0) {
    return false;
  }
  const uint8_t* optional = header + kFileHeaderSize;
  const OptionalHeaderForm* form = nullptr;
  for (const auto& candidate : kForms) {
    if (Little16(optional) == candidate.magic) form = &candidate;
  }
  if (form == nullptr) return false;
  const uint32_t entry = form->firstDirectory + 8 * kCertificateDirectory;
  const uint32_t needed = entry + kPeTableEntrySize;
  if (Little16(header + kOptionalHeaderSizeField) < needed ||
      !ReadAt(stream, peOffset, header, kFileHeaderSize + needed) ||
      Little32(optional + form->directoryCountField) <= kCertificateDirectory) {
    return false;
  }
  if (fields != nullptr) {
    const uint32_t base = peOffset + kFileHeaderSize;  // no overflow: read above
    fields->checksumOffset = base + kChecksumField;
    fields->tableEntryOffset = base + entry;
    fields->tableOffset = Little32(optional + entry);
    fields->tableSize = Little32(optional + entry + 4);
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
