// The headers every reader of a PE file starts from: the MZ header's
// pointer to the PE signature, the COFF file header, and the optional
// header's form (PE32 or PE32+), which fixes where its data directory lies.
// Both the Authenticode fields (pe_image.h) and qdbtool's program reader
// (program_file.h) take their offsets from here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qdb {

// The MZ header up to and including its pointer to the PE signature.
constexpr uint32_t kMzHeaderSize = 0x40;
// From the PE signature to the end of the larger optional header's fixed
// part: the most ParsePeHeaders reads.
constexpr uint32_t kPeHeadersSize = 24 + 112;

// File offsets, and the counts the headers give.
struct PeHeaders {
  uint32_t machine = 0;
  bool plus = false;  // PE32+
  uint32_t sectionCount = 0;
  uint64_t optionalHeader = 0;
  uint32_t optionalHeaderSize = 0;  // as the file header states it
  uint64_t sections = 0;            // the section table, after the optional header
  uint64_t dataDirectories = 0;     // the first directory entry
  uint32_t dataDirectoryCount = 0;
};

// Where the PE signature lies, from a file's first bytes; nullopt when they
// are not a whole MZ header.
std::optional<uint32_t> PeHeaderOffset(std::span<const uint8_t> start);

// The headers from the bytes the file holds at `offset`, the signature's
// (more than kPeHeadersSize are ignored). Nullopt unless they hold the
// signature, the file header and an optional header of either form up to
// its data directory, which the stated optional header size covers.
std::optional<PeHeaders> ParsePeHeaders(uint64_t offset, std::span<const uint8_t> bytes);

// Both steps over a whole file in memory.
std::optional<PeHeaders> ReadPeHeaders(std::span<const uint8_t> file);

}  // namespace qdb
