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

// The program's data holds the built-in key as these 16 bytes followed by
// p, q, g and y (128, 20, 128 and 128 bytes): the publisher's tool finds in
// a program's file, stripped or not, which key it was built with.
inline constexpr char kBuiltInKeyMarker[16] = {'Q', 'D', 'B', '-', 'B', 'U', 'I', 'L',
                                               'T', '-', 'I', 'N', '-', 'K', 'E', 'Y'};
inline constexpr uint32_t kBuiltInKeyComponentSizes[4] = {128, 20, 128, 128};

// The signature is r then s, each as many bytes as q has. The digest is
// used whole as h, so it may be at most as long as q.
bool DsaVerifyWithKey(const DsaPublicKey& key, const uint8_t* digest,
                      uint32_t digestLength, const uint8_t* signature,
                      int32_t signatureLength);

// DsaVerifyWithKey over the built-in key and a 16-byte digest.
bool DsaVerify(const uint8_t* digest, const uint8_t* signature,
               int32_t signatureLength);

}  // namespace qdb
