// DSA verification (FIPS 186) of a signature over an MD5 digest.
#pragma once

#include <cstdint>
#include <span>

namespace qdb {

// Unsigned big-endian components of a DSA public key.
struct DsaPublicKey {
  std::span<const uint8_t> p, q, g, y;
};

// The key whose private half signs every file the updater accepts.
DsaPublicKey BuiltInPublicKey();

// The signature is r then s, each as many bytes as q has. The digest is
// used whole as h, so it may be at most as long as q.
bool DsaVerifyWithKey(const DsaPublicKey& key, const uint8_t* digest,
                      uint32_t digestLength, const uint8_t* signature,
                      int32_t signatureLength);

// DsaVerifyWithKey over the built-in key and a 16-byte digest.
bool DsaVerify(const uint8_t* digest, const uint8_t* signature,
               int32_t signatureLength);

}  // namespace qdb
