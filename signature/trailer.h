// Signature trailers: the signature or digest a signed file carries after
// its signed content, as a 48-byte binary trailer or an ASCII text block.
#pragma once

#include <cstdint>

namespace qdb {

class ByteStream;
class Platform;
struct PeSignatureFields;

enum class SignatureKind : uint32_t { TextDsa = 0, BinaryDsa = 1, TextMd5 = 2 };

constexpr uint32_t kStoredValueSize = 40;  // r then s, 20 bytes each
constexpr uint32_t kBinaryTrailerSize = 48;

// Finds the trailer at the end of the file (LocateSignatureTrailer).
// storedValue (40 bytes) receives the signature, or for TextMd5 the 16
// digest bytes at its start. Every output may be null; on false nothing is
// written.
bool DetectSignatureTrailer(Platform& platform, const char* path,
                            uint8_t* storedValue, SignatureKind* kind,
                            uint32_t* signedLength,
                            PeSignatureFields* certificates = nullptr);

// FindSignatureTrailer, leaving room for an Authenticode signature: a PE
// file whose header names a certificate table carries a BinaryDsa trailer
// right before that table, which must end the file and be strict
// (IsStrictCertificateTable); `certificates` then receives the header's
// fields, which the signed content's digest counts as zero. Such a file has
// no other trailer, and a table anywhere else, one that is not strict, or
// one that leaves no room for the trailer after the header, is no trailer. A
// file without a certificate table is read by FindSignatureTrailer alone.
bool LocateSignatureTrailer(ByteStream& stream, uint8_t* storedValue,
                            SignatureKind* kind, uint32_t* signedLength,
                            PeSignatureFields* certificates);

// The same over an open stream: the binary trailer first, then the TextDsa
// block, then the TextMd5 block.
bool FindSignatureTrailer(ByteStream& stream, uint8_t* storedValue,
                          SignatureKind* kind, uint32_t* signedLength);

// Each looks for its own kind and writes its outputs (each when not null)
// only once it has found a complete trailer.
bool ReadBinaryTrailer(ByteStream& stream, uint8_t* storedValue,
                       uint32_t* signedLength);
// The binary trailer that ends at offset `end` instead of the file's end.
bool ReadBinaryTrailerBefore(ByteStream& stream, uint32_t end, uint8_t* storedValue,
                             uint32_t* signedLength);
bool ReadTextDsaTrailer(ByteStream& stream, uint8_t* storedValue,
                        uint32_t* signedLength);
bool ReadTextMd5Trailer(ByteStream& stream, uint8_t* storedValue,
                        uint32_t* signedLength);

// 2 x count characters, read as pairs the way strtoul reads base 16 (blanks
// and a sign accepted, stopping at the first non-digit, a pair ends early at
// a zero byte), into count bytes.
void DecodeHexBytes(uint8_t* dst, uint32_t count, const char* digits);

}  // namespace qdb
