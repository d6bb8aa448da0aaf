// The parts of a PE file's headers that an Authenticode signature touches:
// the signer appends its certificate table to the file, names it in the
// header's certificate-table entry and rewrites the header's checksum.
#pragma once

#include <cstdint>

namespace qdb {

class ByteStream;

constexpr uint32_t kPeChecksumSize = 4;
constexpr uint32_t kPeTableEntrySize = 8;

// File offsets of the two rewritten fields, and what the entry says. A file
// without a certificate table has tableSize 0.
struct PeSignatureFields {
  uint32_t checksumOffset = 0;
  uint32_t tableEntryOffset = 0;
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
};

// Reads a PE32 or PE32+ header. False when the stream holds no whole header
// with a certificate-table entry; every offset is checked against the
// stream's size before it is followed.
bool ReadPeSignatureFields(ByteStream& stream, PeSignatureFields* fields);

// True when the `size` bytes at `offset` are a certificate table that
// Windows accepts under strict checking: an offset on an 8-byte boundary,
// and entries on 8-byte boundaries that fill the table exactly, each a
// WIN_CERTIFICATE of revision 2.0 holding PKCS#7 signed data, its DER
// SEQUENCE (definite, shortest-form length) followed by at most 7 zero
// bytes up to the next boundary. No byte of such a table is other than
// what its structure says.
bool IsStrictCertificateTable(ByteStream& stream, uint32_t offset, uint32_t size);

// Zeroes the bytes of the two fields that fall in `count` bytes read from
// file offset `position`.
void BlankPeSignatureFields(const PeSignatureFields& fields, uint32_t position,
                            uint8_t* bytes, uint32_t count);

}  // namespace qdb
