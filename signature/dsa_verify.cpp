#include "signature/dsa_verify.h"

#include "signature/big_number.h"
#include "signature/md5.h"

namespace qdb {
namespace {

BigNumber Decode(std::span<const uint8_t> bytes) {
  return BigNumber::FromBigEndian(bytes.data(), bytes.size());
}

}  // namespace

bool DsaVerifyWithKey(const DsaPublicKey& key, const uint8_t* digest,
                      uint32_t digestLength, const uint8_t* signature,
                      int32_t signatureLength) {
  const BigNumber p = Decode(key.p), q = Decode(key.q), g = Decode(key.g),
                  y = Decode(key.y);
  const size_t n = q.ByteCount();
  if (signatureLength < 0 || static_cast<size_t>(signatureLength) != 2 * n) {
    return false;
  }
  if (digestLength > n) return false;
  // Montgomery arithmetic needs an odd p above 1 and the binary inverse an
  // odd q; primes are.
  if (!p.IsOdd() || p.BitCount() < 2 || !q.IsOdd()) return false;

  const BigNumber h = BigNumber::FromBigEndian(digest, digestLength);
  const BigNumber r = BigNumber::FromBigEndian(signature, n);
  const BigNumber s = BigNumber::FromBigEndian(signature + n, n);
  if (r.IsZero() || !(r < q) || s.IsZero() || !(s < q)) return false;

  const BigNumber w = s.InverseMod(q);
  const BigNumber u1 = (h * w) % q;
  const BigNumber u2 = (r * w) % q;
  const Montgomery modP(p);
  const BigNumber product = modP.ConvertOut(
      modP.CascadeExponentiate(modP.ConvertIn(g), u1, modP.ConvertIn(y), u2));
  return product % q == r;
}

bool DsaVerify(const uint8_t* digest, const uint8_t* signature,
               int32_t signatureLength) {
  return DsaVerifyWithKey(BuiltInPublicKey(), digest, kDigestSize, signature,
                          signatureLength);
}

}  // namespace qdb
