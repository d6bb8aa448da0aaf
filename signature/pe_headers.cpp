/*
 * Locates a PE file's headers in two steps: the MZ header gives the offset of the PE signature,
 * and the bytes from there give everything else. ReadPeHeaders chains both over a file in memory,
 * while a caller that reads from a stream can run them one at a time. The offsets returned are
 * computed from the headers' own figures and not compared with the file's size, so a reader must
 * check them before following them.
 */
#include "signature/pe_headers.h"

#include "stream/little_endian.h"

namespace qdb {
namespace {

constexpr uint16_t kMzMagic = 0x5a4d;           // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;   // "PE\0\0"
constexpr uint32_t kNewHeaderPointer = 0x3c;    // e_lfanew
constexpr uint32_t kFileHeaderSize = 4 + 20;    // the signature and the COFF header
constexpr uint32_t kMachineField = 4, kSectionCountField = 6, kOptionalSizeField = 20;

// Where the two optional header forms differ: the count of directory
// entries and the first entry, from the start of the optional header.
struct OptionalHeaderForm {
  uint16_t magic;
  uint32_t directoryCountField;
  uint32_t firstDirectory;
};
constexpr OptionalHeaderForm kForms[] = {{0x10b, 92, 96}, {0x20b, 108, 112}};

const OptionalHeaderForm* FormOf(uint16_t magic) {
  for (const auto& form : kForms) {
    if (form.magic == magic) return &form;
  }
  return nullptr;
}

}  // namespace

std::optional<uint32_t> PeHeaderOffset(std::span<const uint8_t> start) {
  if (start.size() < kMzHeaderSize || LoadLe16(start.data()) != kMzMagic) return {};
  return LoadLe32(start.data() + kNewHeaderPointer);
}

std::optional<PeHeaders> ParsePeHeaders(uint64_t offset, std::span<const uint8_t> bytes) {
  const uint8_t* header = bytes.data();
  // The 2 extra bytes hold the optional header's magic, which has to be read before the form, and
  // with it the full length needed, is known.
  if (bytes.size() < kFileHeaderSize + 2 || LoadLe32(header) != kPeSignature) return {};
  const uint8_t* optional = header + kFileHeaderSize;
  const OptionalHeaderForm* form = FormOf(LoadLe16(optional));
  const uint32_t optionalSize = LoadLe16(header + kOptionalSizeField);
  // This bound also covers the directory count, which ends where the entries begin: 92 + 4 = 96
  // for PE32, 108 + 4 = 112 for PE32+.
  if (form == nullptr || bytes.size() < kFileHeaderSize + form->firstDirectory ||
      optionalSize < form->firstDirectory) {
    return {};
  }
  PeHeaders headers;
  headers.machine = LoadLe16(header + kMachineField);
  headers.plus = form->magic == 0x20b;
  headers.sectionCount = LoadLe16(header + kSectionCountField);
  headers.optionalHeader = offset + kFileHeaderSize;
  headers.optionalHeaderSize = optionalSize;
  headers.sections = headers.optionalHeader + optionalSize;
  headers.dataDirectories = headers.optionalHeader + form->firstDirectory;
  headers.dataDirectoryCount = LoadLe32(optional + form->directoryCountField);
  return headers;
}

std::optional<PeHeaders> ReadPeHeaders(std::span<const uint8_t> file) {
  const auto offset = PeHeaderOffset(file);
  // An offset equal to the size gives an empty span, which ParsePeHeaders refuses; a larger one
  // would break subspan's precondition.
  if (!offset || *offset > file.size()) return {};
  return ParsePeHeaders(*offset, file.subspan(*offset));
}

}  // namespace qdb
