// Signing for the publisher's tool: trailers of each kind for a content.
#pragma once

#include <cryptopp/dsa.h>

#include <array>
#include <cstdint>
#include <string>

#include "signature/md5.h"
#include "signature/trailer.h"

namespace qdb {

using DsaSignature = std::array<uint8_t, kStoredValueSize>;

// r then s over the digest taken whole as h, with k derived from the key
// and the digest (RFC 6979, HMAC-SHA256) so signing needs no random source.
DsaSignature SignDigest(const CryptoPP::DSA::PrivateKey& key,
                        const uint8_t digest[kDigestSize]);

// What to append to `content` to sign it with a trailer of `kind`: the
// binary trailer, or the text block on a line of its own. The key is not
// used for TextMd5, the marker only for TextMd5.
// Readies a PE file for a BinaryDsa trailer that an Authenticode signature
// may follow: the header's checksum and certificate-table entry zeroed (the
// signer rewrites both, and the trailer's check reads them as zero), then
// zero bytes so that the signed file's length is a multiple of 8, where a
// signer puts its table. Other files are left as they are. False, with
// nothing changed, for a file that already has a certificate table: the
// DSA signature comes first.
bool PrepareForAuthenticode(std::string& content);

std::string MakeTrailer(SignatureKind kind, const std::string& content,
                        const CryptoPP::DSA::PrivateKey* key, const char* marker);

}  // namespace qdb
