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

// One WIN_CERTIFICATE as a signer writes it: revision 2.0, PKCS#7 signed
// data, a DER SEQUENCE with `contentSize` bytes of content, and zeros up to
// a multiple of 8 bytes, which its length counts. `lengthBytes` replaces
// the DER length's encoding.
inline std::string CertificateEntry(size_t contentSize, const std::string& lengthBytes = "") {
  std::string entry(8, '\0');
  entry += '\x30';
  if (!lengthBytes.empty()) {
    entry += lengthBytes;
  } else if (contentSize < 0x80) {
    entry += static_cast<char>(contentSize);
  } else {
    const int bytes = contentSize < 0x100 ? 1 : contentSize < 0x10000 ? 2 : 3;
    entry += static_cast<char>(0x80 | bytes);
    for (int i = bytes - 1; i >= 0; --i) entry += static_cast<char>(contentSize >> (8 * i));
  }
  for (size_t i = 0; i < contentSize; ++i) entry += static_cast<char>(0xc0 + i % 16);
  entry.resize((entry.size() + 7) / 8 * 8, '\0');
  PutLittle(entry, 0, static_cast<uint32_t>(entry.size()), 4);
  PutLittle(entry, 4, 0x0200, 2);
  PutLittle(entry, 6, 2, 2);
  return entry;
}

// What an Authenticode signer does to a signed file: its table, aligned to
// 8 bytes, appended and named in the header, and a new checksum.
inline std::string WithCertificateTable(std::string file, bool wide,
                                        const std::string& table = CertificateEntry(30)) {
  file.resize((file.size() + 7) / 8 * 8, '\0');
  PutLittle(file, PeTableEntryAt(wide), static_cast<uint32_t>(file.size()), 4);
  PutLittle(file, PeTableEntryAt(wide) + 4, static_cast<uint32_t>(table.size()), 4);
  PutLittle(file, PeChecksumAt(), 0x5a17c0de, 4);
  return file + table;
}

}  // namespace qdb::testing
