// BigNumber and Montgomery against OpenSSL's BIGNUM, on numbers of every
// width up to 3072 bits and on the shapes that carries and borrows meet.
#include "signature/big_number.h"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace qdb {
namespace {

using Bytes = std::vector<uint8_t>;
using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Passing nullptr makes BN_bin2bn allocate the result, and the returned Bignum owns it and frees
// it with BN_free.
Bignum ToBn(const Bytes& bytes) {
  return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
}

Bignum NewBn() { return Bignum(BN_new(), BN_free); }

// BN_num_bytes is 0 for zero, so zero travels as an empty buffer and FromBigEndian turns a count
// of 0 back into zero.
BigNumber FromBn(const BIGNUM* bn) {
  Bytes bytes(BN_num_bytes(bn));
  BN_bn2bin(bn, bytes.data());
  return BigNumber::FromBigEndian(bytes.data(), bytes.size());
}

BigNumber Ours(const Bytes& bytes) { return BigNumber::FromBigEndian(bytes.data(), bytes.size()); }

// Random numbers of `size` bytes in shapes that reach every carry path:
// random, all ones, one top bit over zeros, and leading zero bytes.
class Numbers {
 public:
  Bytes Make(size_t size) {
    Bytes bytes(size);
    // Two of the four draws fall to the default case, so about half the numbers are random bytes.
    switch (random_() % 4) {
      case 0:
        std::fill(bytes.begin(), bytes.end(), 0xFF);
        break;
      case 1:
        if (size > 0) bytes[0] = 0x80;
        // OR rather than assignment keeps the top bit when both writes hit the same byte: size 1
        // gives 0x81, size 3 gives 80 00 01.
        if (size > 0) bytes[size - 1] |= 1;
        break;
      default:
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
        // A leading zero byte makes the value shorter than its encoding, which the decoder has to
        // trim away.
        if (size > 1 && random_() % 3 == 0) bytes[0] = 0;
    }
    return bytes;
  }
  // InverseMod and Montgomery both require an odd modulus. The size must be at least 1, since
  // back() needs a byte to act on.
  Bytes MakeOdd(size_t size) {
    Bytes bytes = Make(size);
    bytes.back() |= 1;
    if (size == 1 && bytes[0] == 1) bytes[0] = 3;  // above 1
    return bytes;
  }
  // The result runs from 1 to `most`, never 0, as MakeOdd needs.
  size_t Size(size_t most) { return 1 + random_() % most; }

 private:
  // The fixed seed gives each Numbers object the same sequence, so the round named in a failure
  // message can be reproduced.
  std::mt19937_64 random_{20261216};
};

TEST(BigNumber, DecodesComparesMultipliesAndReducesAsOpensslDoes) {
  Numbers numbers;
  BN_CTX* context = BN_CTX_new();
  for (int round = 0; round < 400; ++round) {
    const Bytes a = numbers.Make(numbers.Size(140)), b = numbers.Make(numbers.Size(140));
    const Bignum bnA = ToBn(a), bnB = ToBn(b);
    ASSERT_EQ(Ours(a).ByteCount(), static_cast<size_t>(BN_num_bytes(bnA.get())));
    ASSERT_EQ(Ours(a).BitCount(), static_cast<size_t>(BN_num_bits(bnA.get())));
    ASSERT_EQ(Ours(a) < Ours(b), BN_cmp(bnA.get(), bnB.get()) < 0);
    ASSERT_EQ(Ours(a) == Ours(b), BN_cmp(bnA.get(), bnB.get()) == 0);

    const Bignum product = NewBn();
    BN_mul(product.get(), bnA.get(), bnB.get(), context);
    ASSERT_EQ(Ours(a) * Ours(b), FromBn(product.get())) << "round " << round;
    // operator% requires a nonzero modulus, and a short random b can be zero.
    if (BN_is_zero(bnB.get())) continue;
    const Bignum remainder = NewBn();
    BN_mod(remainder.get(), product.get(), bnB.get(), context);
    // The product is a multiple of b, so the remainder is exactly zero: this reaches the
    // subtraction where the running remainder equals the modulus.
    ASSERT_EQ((Ours(a) * Ours(b)) % Ours(b), FromBn(remainder.get()));
    BN_mod(remainder.get(), bnA.get(), bnB.get(), context);
    // Here a is often below b, the case operator% answers by returning a unchanged.
    ASSERT_EQ(Ours(a) % Ours(b), FromBn(remainder.get())) << "round " << round;
  }
  const Bytes zero(3, 0);
  EXPECT_TRUE(Ours(zero).IsZero());
  EXPECT_EQ(Ours(zero).ByteCount(), 0u);
  // With a count of 0 the decoding loop never runs, so the null pointer is not read.
  EXPECT_TRUE(BigNumber::FromBigEndian(nullptr, 0).IsZero());
  BN_CTX_free(context);
}

// Odd moduli, prime or not: an inverse exactly where OpenSSL finds one.
TEST(BigNumber, InverseModMatchesOpenssl) {
  Numbers numbers;
  BN_CTX* context = BN_CTX_new();
  int inverted = 0, without = 0;
  for (int round = 0; round < 600; ++round) {
    const Bytes m = numbers.MakeOdd(numbers.Size(40));
    Bytes a = numbers.Make(m.size());
    const Bignum bnM = ToBn(m), bnA = ToBn(a), reduced = NewBn();
    // InverseMod expects a value below the modulus, while a was only drawn with the same number of
    // bytes.
    BN_mod(reduced.get(), bnA.get(), bnM.get(), context);
    // The gcd divides m, so it has no inverse unless it is 1: a = 6 and m = 15 become 3, which
    // shares the factor 3 with 15.
    if (round % 5 == 0) BN_gcd(reduced.get(), reduced.get(), bnM.get(), context);  // shares a factor
    const BigNumber ours = FromBn(reduced.get()).InverseMod(Ours(m));
    const Bignum inverse(BN_mod_inverse(nullptr, reduced.get(), bnM.get(), context), BN_free);
    // A failed BN_mod_inverse leaves an entry in OpenSSL's error queue, which is dropped because a
    // missing inverse is an expected outcome here.
    ERR_clear_error();
    if (inverse) {
      ASSERT_EQ(ours, FromBn(inverse.get())) << "round " << round;
      ++inverted;
    } else {
      ASSERT_TRUE(ours.IsZero()) << "round " << round;
      ++without;
    }
  }
  // Both outcomes must occur often enough, or one branch above could go untested without a
  // failure.
  EXPECT_GT(inverted, 100);
  EXPECT_GT(without, 20);
  BN_CTX_free(context);
}

// a^e * b^f mod m through the Montgomery form, against two BN_mod_exp.
TEST(Montgomery, CascadeExponentiateMatchesOpenssl) {
  Numbers numbers;
  BN_CTX* context = BN_CTX_new();
  // Widths in bytes, many on or just beside a word boundary: 7, 8 and 9 surround one 64-bit word,
  // and 384 is 3072 bits.
  const size_t widths[] = {1, 7, 8, 9, 16, 17, 20, 64, 65, 128, 129, 256, 384};
  for (const size_t width : widths) {
    for (int round = 0; round < 12; ++round) {
      const Bytes m = numbers.MakeOdd(width);
      // Bases up to one byte longer than m, so that ConvertIn reduces some.
      const Bytes a = numbers.Make(numbers.Size(width + 1)), b = numbers.Make(numbers.Size(width + 1));
      // The exponents are drawn with separate sizes, so one often ends earlier and
      // CascadeExponentiate reads its missing upper bits as zero.
      const Bytes e = numbers.Make(numbers.Size(32)), f = numbers.Make(numbers.Size(32));
      const Montgomery modM(Ours(m));
      const BigNumber ours = modM.ConvertOut(
          modM.CascadeExponentiate(modM.ConvertIn(Ours(a)), Ours(e), modM.ConvertIn(Ours(b)), Ours(f)));

      const Bignum bnM = ToBn(m), left = NewBn(), right = NewBn(), expected = NewBn();
      BN_mod_exp(left.get(), ToBn(a).get(), ToBn(e).get(), bnM.get(), context);
      BN_mod_exp(right.get(), ToBn(b).get(), ToBn(f).get(), bnM.get(), context);
      BN_mod_mul(expected.get(), left.get(), right.get(), bnM.get(), context);
      ASSERT_EQ(ours, FromBn(expected.get())) << width << " bytes, round " << round;
      // Converting in and straight out again must leave just the reduction modulo m, which checks
      // the two conversions apart from the exponentiation.
      ASSERT_EQ(modM.ConvertOut(modM.ConvertIn(Ours(a))), Ours(a) % Ours(m));
    }
  }
  const Bytes m = {0x03}, zero = {0x00}, two = {0x02};  // the smallest modulus
  const Montgomery modM(Ours(m));
  // Both bit counts are 0, so the starting position (0 + 1) / 2 * 2 is 0, the loop is skipped and
  // the initial one is returned.
  EXPECT_EQ(modM.ConvertOut(modM.CascadeExponentiate(modM.ConvertIn(Ours(two)), Ours(zero),
                                                     modM.ConvertIn(Ours(two)), Ours(zero))),
            Ours({0x01}))
      << "x^0 * y^0 is one";
  BN_CTX_free(context);
}

}  // namespace
}  // namespace qdb
