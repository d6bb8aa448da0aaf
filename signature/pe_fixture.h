// Test support: a small PE file, headers and a body, as a linker would
// leave it: no checksum yet and no certificate table.
#pragma once

#include <cstdint>
#include <string>

namespace qdb::testing {

constexpr uint32_t kPeHeaderAt = 0x80;

inline void PutLittle(std::string& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// `wide` makes a PE32+ header, otherwise PE32.
inline std::string SmallPeFile(bool wide, size_t bodySize = 300) {
  const uint32_t optionalSize = wide ? 0xf0 : 0xe0;
  std::string pe(kPeHeaderAt + 24 + optionalSize, '\0');
  pe.replace(0, 2, "MZ");
  PutLittle(pe, 0x3c, kPeHeaderAt, 4);
  pe.replace(kPeHeaderAt, 4, std::string("PE\0\0", 4));
  PutLittle(pe, kPeHeaderAt + 4, wide ? 0x8664 : 0x14c, 2);
  PutLittle(pe, kPeHeaderAt + 20, optionalSize, 2);
  const size_t optional = kPeHeaderAt + 24;
  PutLittle(pe, optional, wide ? 0x20b : 0x10b, 2);
  PutLittle(pe, optional + (wide ? 108 : 92), 16, 4);  // directory entries
  for (size_t i = 0; i < bodySize; ++i) pe += static_cast<char>(i * 7 + 1);
  return pe;
}

// File offsets of the checksum and the certificate-table entry.
inline uint32_t PeChecksumAt() { return kPeHeaderAt + 24 + 64; }
inline uint32_t PeTableEntryAt(bool wide) { return kPeHeaderAt + 24 + (wide ? 144 : 128); }

// What an Authenticode signer does to a signed file: its table, aligned to
// 8 bytes, appended and named in the header, and a new checksum.
inline std::string WithCertificateTable(std::string file, bool wide, size_t tableSize = 40) {
  file.resize((file.size() + 7) / 8 * 8, '\0');
  PutLittle(file, PeTableEntryAt(wide), static_cast<uint32_t>(file.size()), 4);
  PutLittle(file, PeTableEntryAt(wide) + 4, static_cast<uint32_t>(tableSize), 4);
  PutLittle(file, PeChecksumAt(), 0x5a17c0de, 4);
  for (size_t i = 0; i < tableSize; ++i) file += static_cast<char>(0xc0 + i % 16);
  return file;
}

}  // namespace qdb::testing
