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
std::string MakeTrailer(SignatureKind kind, const std::string& content,
                        const CryptoPP::DSA::PrivateKey* key, const char* marker);

}  // namespace qdb
