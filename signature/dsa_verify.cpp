/*
 * Verifies a DSA signature by recomputing r from the digest, s and the public key with Crypto++
 * integers. Lengths, the parity of p and the ranges of r and s are checked before any modular
 * exponentiation, and DsaVerify runs the same path with the built-in key.
 */
#include "signature/dsa_verify.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include "signature/md5.h"

namespace qdb {
namespace {

using CryptoPP::Integer;

Integer Decode(const uint8_t* bytes, size_t count) {
  return Integer(bytes, count, Integer::UNSIGNED, CryptoPP::BIG_ENDIAN_ORDER);
}

Integer Decode(std::span<const uint8_t> bytes) {
  return Decode(bytes.data(), bytes.size());
}

}  // namespace

bool DsaVerifyWithKey(const DsaPublicKey& key, const uint8_t* digest,
                      uint32_t digestLength, const uint8_t* signature,
                      int32_t signatureLength) {
  const Integer p = Decode(key.p), q = Decode(key.q), g = Decode(key.g),
                y = Decode(key.y);
  const size_t n = q.ByteCount();
  // The sign is tested first because the cast would turn a negative length into a huge one. A
  // 20-byte q calls for 40 bytes.
  if (signatureLength < 0 || static_cast<size_t>(signatureLength) != 2 * n) {
    return false;
  }
  if (digestLength > n) return false;
  // Montgomery arithmetic needs an odd modulus; a prime p is one.
  if (p.IsEven() || p < Integer::Two()) return false;
  const CryptoPP::MontgomeryRepresentation modP(p);

  const Integer h = Decode(digest, digestLength);
  const Integer r = Decode(signature, n);
  const Integer s = Decode(signature + n, n);
  // Both must lie in 1 to q - 1; s = 0 would have no inverse below.
  if (!(r < q) || r < Integer::One() || !(s < q) || s < Integer::One()) {
    return false;
  }

  const Integer w = s.InverseMod(q);
  const Integer u1 = (h * w) % q;
  const Integer u2 = (r * w) % q;
  const Integer yMont = modP.ConvertIn(y);
  const Integer gMont = modP.ConvertIn(g);
  // This is g^u1 * y^u2 mod p, both powers in one pass.
  const Integer product =
      modP.ConvertOut(modP.CascadeExponentiate(gMont, u1, yMont, u2));
  return product % q == r;
}

bool DsaVerify(const uint8_t* digest, const uint8_t* signature,
               int32_t signatureLength) {
  return DsaVerifyWithKey(BuiltInPublicKey(), digest, kDigestSize, signature,
                          signatureLength);
}

}  // namespace qdb
