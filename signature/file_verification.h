// File signature verification: a trailer of an acceptable kind whose DSA
// signature, or stored MD5 digest, matches the file's signed content.
#pragma once

#include <cstdint>

#include "signature/dsa_verify.h"
#include "signature/trailer.h"

namespace qdb {

class ByteStream;
class Platform;

// Which signature kinds a verification accepts. Every mode looks at the
// file: a program that must not verify a file does not call this.
enum class VerifyMode {
  Any,  // every kind
  Dsa,  // BinaryDsa and TextDsa
  Md5,  // TextMd5
};

// The answer of one verification, with the reason for a refusal.
enum class VerifyOutcome {
  Valid,
  NoTrailer,          // no trailer, or the file does not open
  KindNotAccepted,    // the trailer's kind is not accepted in this mode
  ExpectedDiffers,    // the stored value is not the expected one
  ContentUnreadable,  // the signed content could not be read whole
  DigestDiffers,      // TextMd5: the content's digest is not the stored one
  SignatureInvalid,   // the DSA signature does not verify
};

// What the trailer said, for callers that report it.
struct SignatureFinding {
  SignatureKind kind = SignatureKind::TextDsa;
  uint32_t signedLength = 0;
};

// The whole verification against `key`. `expected` (16 bytes in
// VerifyMode::Md5, 40 otherwise) and `marker` may be null; `finding`
// (optional) is filled once a trailer is found.
VerifyOutcome CheckFileSignature(Platform& platform, const char* path,
                                 const uint8_t* expected, VerifyMode mode,
                                 const char* marker, const DsaPublicKey& key,
                                 SignatureFinding* finding);
// The same over a file already open, read from its start, so that what is
// checked is what the caller goes on to read.
VerifyOutcome CheckStreamSignature(ByteStream& stream, const uint8_t* expected,
                                   VerifyMode mode, const char* marker,
                                   const DsaPublicKey& key, SignatureFinding* finding);

// True when the file is accepted under the built-in key.
bool VerifyFileSignatureEx(Platform& platform, const char* path,
                           const uint8_t* expected, VerifyMode mode,
                           const char* marker);
bool VerifyFileSignature(Platform& platform, const char* path, VerifyMode mode,
                         const char* marker);

}  // namespace qdb
