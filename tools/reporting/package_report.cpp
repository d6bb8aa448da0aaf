/*
 * Prints the layout of a package description file from its raw bytes: container header, chunk
 * tree, the records made from it, and the fault that got it refused. The chunk printer walks the
 * data once and calls itself for the body of a PART, handing down the part's type because a
 * version is shown according to that type. Sizes are checked before the bytes they cover are read,
 * so a truncated file still gets a report up to the point where it breaks off.
 */
#include "tools/reporting/package_report.h"

#include <cstring>

#include "package/chunk_walk.h"
#include "package/package_listing.h"
#include "package/package_reader.h"
#include "stream/little_endian.h"
#include "tools/reporting/printing.h"
#include "tools/reporting/version_text.h"

namespace qdb::tool {
namespace {

// Quotes and backslashes are escaped too, since callers put the result between quotes: a real line
// feed shows as \x0A, while a backslash in the data shows as \x5C. The result is plain ASCII, so
// Print's own escaping leaves it alone.
std::string Escaped(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

// As the other commands show the part's version, then the bytes' value.
std::string VersionText(PartType type, PackageVersion version) {
  if (version == kNoVersion) return "none";
  char hex[16];
  std::snprintf(hex, sizeof hex, " (0x%08X)", static_cast<uint32_t>(version));
  return PartVersionShown(type, version) + hex;
}

// The type a PART chunk's TYPE names, for showing its version.
PartType TypeOfPart(uint8_t* chunk, uint32_t size) {
  // Takes the whole PART chunk, its 8-byte header included, and goes by the first part listed.
  // Unknown when none is.
  const std::vector<NamedPart> parts = ListNamedParts(chunk, size);
  return parts.empty() ? PartType::Unknown : PartTypeFromName(parts[0].type.c_str());
}

// The length test for a version comes before LoadLe32, which reads 4 bytes. A PART gets no text
// here because its chunks follow on lines of their own.
void PrintValue(FILE* out, uint32_t tag, const uint8_t* body, uint32_t length, PartType part) {
  if (tag == kTagName || tag == kTagType) {
    Print(out, "  \"%s\"", Escaped(body, length).c_str());
  } else if (tag == kTagVers && length == 4) {
    Print(out, "  %s", VersionText(part, static_cast<PackageVersion>(LoadLe32(body))));
  } else if (tag == kTagVers) {
    Print(out, "  (a version must be 4 bytes)");
  } else if (tag != kTagPart) {
    Print(out, "  (skipped)");
  }
}

// `base` is where `data` starts within the whole description, so nested offsets count from the
// same origin as outer ones. With a PART at offset 0, its body has base 8, and a chunk 12 bytes
// into that body shows as @20.
void PrintChunksAt(FILE* out, uint8_t* data, uint32_t size, uint32_t base, int depth,
                   PartType part) {
  MemoryStream stream;
  if (!stream.Open(data, size)) return;
  WalkChunks(stream, [&](const Chunk& chunk) {
    const uint32_t left = size - chunk.offset;
    Print(out, "%*s@%-6u ", 2 + 4 * depth, "", base + chunk.offset);
    // Must come before the tag is printed, which reads 4 bytes. It also keeps `left - 8` below
    // from wrapping.
    if (left < 8) {
      Print(out, "%u stray bytes: a chunk header is 8\n", left);
      return;
    }
    Print(out, "%-4s  length %u", Escaped(data + chunk.offset, 4).c_str(), chunk.length);
    if (!chunk.whole) {
      Print(out, "  runs past the end (%u bytes left)\n", left - 8);
      return;
    }
    uint8_t* body = data + chunk.offset + 8;
    PrintValue(out, chunk.tag, body, chunk.length, part);
    Print(out, "\n");
    // Only a top-level PART is opened, so the recursion ends at depth 1. A PART inside a PART gets
    // its own line and no more.
    if (chunk.tag == kTagPart && depth == 0) {
      PrintChunksAt(out, body, chunk.length, base + chunk.offset + 8, 1,
                    TypeOfPart(data + chunk.offset, 8 + chunk.length));
    }
  });
}

}  // namespace

void PrintContainerHeader(FILE* out, const std::string& file) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  const size_t magicBytes = file.size() < 16 ? file.size() : 16;
  const bool magicOk = file.size() >= 16 && std::memcmp(bytes, kPackageMagic, 16) == 0;
  Print(out, "container: %zu bytes\n  magic         \"%s\"%s\n", file.size(),
               Escaped(bytes, magicBytes).c_str(), magicOk ? "" : "  (expected \"KRVsetupFPkgFile\")");
  if (file.size() >= 20) Print(out, "  unpackedSize  %u\n", LoadLe32(bytes + 16));
  if (file.size() >= 24) {
    const uint32_t packed = LoadLe32(bytes + 20);
    Print(out, "  packedSize    %u", packed);
    // The size test above keeps the subtraction from wrapping. A 30-byte file with packedSize 10
    // shows "6 present".
    if (file.size() - 24 < packed) Print(out, "  (%zu present, rest read as zeros)", file.size() - 24);
    Print(out, "\n");
  }
}

void PrintChunks(FILE* out, uint8_t* data, uint32_t size) {
  Print(out, "description data: %u bytes\n", size);
  PrintChunksAt(out, data, size, 0, 0, PartType::Unknown);
}

void PrintRecords(FILE* out, PartRecordTable& table) {
  Print(out, "the updater stores:\n");
  for (PartType type : {PartType::Qdb, PartType::Setup}) {
    const PartRecord& record = *table.PartRecordFor(static_cast<int32_t>(type));
    Print(out, "  %-5s  ", PartTypeName(static_cast<int32_t>(type)));
    // Both must be missing: a record with just a name or just a version is still printed.
    if (record.packagedName.empty() && record.packagedVersion == kNoVersion) {
      Print(out, "nothing: the package has no %s part\n", PartTypeName(static_cast<int32_t>(type)));
      continue;
    }
    Print(out, "name \"%s\"  version %s\n",
                 Escaped(reinterpret_cast<const uint8_t*>(record.packagedName.data()),
                         record.packagedName.size()).c_str(),
                 VersionText(type, record.packagedVersion));
  }
}

// `inData` tells which origin the offset counts from, the description data or the file itself.
void PrintFault(FILE* out, const PackageFault& fault) {
  Print(out, "refused (status 0x%08X): %s, at %s offset %u (0x%X)\n", PackageFormatError,
               fault.reason, fault.inData ? "description data" : "file", fault.offset, fault.offset);
}

}  // namespace qdb::tool
