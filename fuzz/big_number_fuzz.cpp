// The DSA check's arithmetic against OpenSSL's BIGNUM on arbitrary numbers:
// product, remainder, inverse and the Montgomery exponentiation.
// Input: five lengths (modulus and two bases up to 64 bytes, two exponents up
// to 24), then the bytes.
#include <openssl/bn.h>
#include <openssl/err.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "signature/big_number.h"

using namespace qdb;

namespace {

// Unlike assert, this still checks when NDEBUG is defined, and the abort is what the fuzzer
// reports.
void Check(bool condition) {
  if (!condition) std::abort();
}

// One value in both libraries. Copies share bn, which must be freed once with BN_free.
struct Number {
  BigNumber ours;
  BIGNUM* bn;
};

// Moves data and size past the bytes it takes, so the order of the calls decides which input bytes
// each number gets.
Number Take(const uint8_t*& data, size_t& size, size_t length) {
  std::vector<uint8_t> bytes(length, 0);  // missing bytes read as zeros
  for (size_t i = 0; i < length && size > 0; ++i, ++data, --size) bytes[i] = *data;
  return {BigNumber::FromBigEndian(bytes.data(), length),
          BN_bin2bn(bytes.data(), static_cast<int>(length), nullptr)};
}

bool Same(const BigNumber& ours, const BIGNUM* bn) {
  // OpenSSL gives zero a length of 0 bytes, so an empty array must read back as zero.
  std::vector<uint8_t> bytes(BN_num_bytes(bn));
  BN_bn2bin(bn, bytes.data());
  return ours == BigNumber::FromBigEndian(bytes.data(), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  size_t lengths[5];
  // A length byte of 0 or 65 makes the modulus zero, which the checks below must allow for.
  for (size_t i = 0; i < 5; ++i) lengths[i] = data[i] % (i < 3 ? 65 : 25);
  data += 5;
  size -= 5;
  Number m = Take(data, size, lengths[0]), a = Take(data, size, lengths[1]),
         b = Take(data, size, lengths[2]), e = Take(data, size, lengths[3]),
         f = Take(data, size, lengths[4]);
  BN_CTX* context = BN_CTX_new();
  BIGNUM* expected = BN_new();
  BIGNUM* other = BN_new();

  BN_mul(expected, a.bn, b.bn, context);
  Check(Same(a.ours * b.ours, expected));
  if (!m.ours.IsZero()) {
    BN_mod(expected, a.bn, m.bn, context);
    Check(Same(a.ours % m.ours, expected));
  }
  // Montgomery arithmetic needs an odd modulus; 1 is left out as well.
  if (m.ours.IsOdd() && m.ours.BitCount() > 1) {
    BN_mod(other, a.bn, m.bn, context);
    const BigNumber inverse = (a.ours % m.ours).InverseMod(m.ours);
    // There is no inverse when the numbers share a factor, such as 3 modulo 9. OpenSSL then
    // returns null and queues an error, cleared here so that errors don't pile up over the runs;
    // our side must return zero.
    if (BN_mod_inverse(expected, other, m.bn, context) != nullptr) {
      Check(Same(inverse, expected));
    } else {
      ERR_clear_error();
      Check(inverse.IsZero());
    }

    // The cascade computes a^e * b^f mod m in one call on converted bases. OpenSSL gets the same
    // value from two separate powers and a product.
    const Montgomery modM(m.ours);
    const BigNumber ours = modM.ConvertOut(
        modM.CascadeExponentiate(modM.ConvertIn(a.ours), e.ours, modM.ConvertIn(b.ours), f.ours));
    BN_mod_exp(expected, a.bn, e.bn, m.bn, context);
    BN_mod_exp(other, b.bn, f.bn, m.bn, context);
    BN_mod_mul(expected, expected, other, m.bn, context);
    Check(Same(ours, expected));
  }
  for (BIGNUM* bn : {m.bn, a.bn, b.bn, e.bn, f.bn, expected, other}) BN_free(bn);
  BN_CTX_free(context);
  return 0;
}
