// Unsigned big numbers with just the arithmetic the DSA check needs, our own
// so that the updater carries no big-number library: decoding, comparison,
// product, remainder, inverse modulo an odd number, and simultaneous
// exponentiation over Montgomery multiplication.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qdb {

class BigNumber {
 public:
  // 64-bit words where the compiler has a 128-bit product; the tests also
  // build the 32-bit words of the x86 updater (QDB_BIG_NUMBER_32).
#if defined(__SIZEOF_INT128__) && !defined(QDB_BIG_NUMBER_32)
  using Word = uint64_t;
#else
  using Word = uint32_t;
#endif
  static constexpr size_t kWordBits = 8 * sizeof(Word);

  BigNumber() = default;  // zero
  // From unsigned big-endian bytes; leading zero bytes are allowed.
  static BigNumber FromBigEndian(const uint8_t* bytes, size_t count);

  size_t ByteCount() const;  // without leading zeros; 0 for zero
  size_t BitCount() const;
  bool Bit(size_t index) const {
    const size_t word = index / kWordBits;
    return word < words_.size() && ((words_[word] >> (index % kWordBits)) & 1) != 0;
  }
  bool IsZero() const { return words_.empty(); }
  bool IsOdd() const { return !words_.empty() && (words_[0] & 1) != 0; }

  friend bool operator==(const BigNumber&, const BigNumber&) = default;
  friend std::strong_ordering operator<=>(const BigNumber& a, const BigNumber& b);
  friend BigNumber operator*(const BigNumber& a, const BigNumber& b);
  // The modulus must not be zero.
  friend BigNumber operator%(const BigNumber& a, const BigNumber& modulus);

  // x with x * this = 1 modulo an odd modulus, for this below the modulus;
  // zero when there is none.
  BigNumber InverseMod(const BigNumber& modulus) const;

 private:
  friend class Montgomery;
  using Words = std::vector<Word>;
  explicit BigNumber(Words words);

  Words words_;  // least significant first, no zero word at the top
};

// Multiplication modulo an odd modulus m > 1 on numbers in Montgomery form,
// x R mod m with R = 2^(word bits * words of m).
class Montgomery {
 public:
  explicit Montgomery(const BigNumber& modulus);

  BigNumber ConvertIn(const BigNumber& x) const;  // any x
  BigNumber ConvertOut(const BigNumber& x) const;
  // a^e * b^f from a and b in Montgomery form, the result in Montgomery
  // form; one pass over the bits of both exponents.
  BigNumber CascadeExponentiate(const BigNumber& a, const BigNumber& e,
                                const BigNumber& b, const BigNumber& f) const;

 private:
  using Word = BigNumber::Word;
  using Words = BigNumber::Words;

  // a * b / R mod m; a and b below m, each as many words as m.
  Words Multiply(const Words& a, const Words& b) const;
  // 2a mod m, for a below m.
  Words Double(Words a) const;
  Words Widen(const BigNumber& x) const;  // x below m, as many words as m

  Words modulus_;
  Word inverse_ = 0;  // -1/m modulo 2^(word bits)
  Words one_;         // R mod m
  Words rSquared_;    // R^2 mod m
};

}  // namespace qdb
