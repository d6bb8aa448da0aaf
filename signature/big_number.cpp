#include "signature/big_number.h"

#include <algorithm>
#include <bit>

namespace qdb {
namespace {

using Word = BigNumber::Word;
using Words = std::vector<Word>;
constexpr size_t kWordBits = BigNumber::kWordBits;
#if defined(__SIZEOF_INT128__) && !defined(QDB_BIG_NUMBER_32)
using DoubleWord = unsigned __int128;
#else
using DoubleWord = uint64_t;
#endif

// The helpers below work on numbers of one fixed width, the size of `a`.

void Trim(Words& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

Words Padded(Words a, size_t width) {
  a.resize(width, 0);
  return a;
}

std::strong_ordering Compare(const Words& a, const Words& b) {
  for (size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  return std::strong_ordering::equal;
}

// a += b; returns the carry out of the top word.
Word Add(Words& a, const Words& b) {
  Word carry = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const DoubleWord sum = DoubleWord{a[i]} + b[i] + carry;
    a[i] = static_cast<Word>(sum);
    carry = static_cast<Word>(sum >> kWordBits);
  }
  return carry;
}

// a -= b; returns the borrow out of the top word.
Word Subtract(Words& a, const Words& b) {
  Word borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const DoubleWord difference = DoubleWord{a[i]} - b[i] - borrow;
    a[i] = static_cast<Word>(difference);
    borrow = static_cast<Word>(difference >> kWordBits) & 1;
  }
  return borrow;
}

// a = 2a + low; returns the bit shifted out of the top word.
Word ShiftLeft(Words& a, Word low) {
  for (Word& word : a) {
    const Word top = word >> (kWordBits - 1);
    word = (word << 1) | low;
    low = top;
  }
  return low;
}

// a = (a + high * 2^width) / 2.
void ShiftRight(Words& a, Word high) {
  for (size_t i = a.size(); i-- > 0;) {
    const Word bottom = a[i] & 1;
    a[i] = (a[i] >> 1) | (high << (kWordBits - 1));
    high = bottom;
  }
}

bool IsSmall(const Words& a, Word value) {
  return a[0] == value && std::all_of(a.begin() + 1, a.end(), [](Word w) { return w == 0; });
}

// A sum of products, three words wide.
class Accumulator {
 public:
  void Add(Word x, Word y) {
    const DoubleWord product = DoubleWord{x} * y;
    low_ += product;
    high_ += low_ < product ? 1 : 0;
  }
  Word Low() const { return static_cast<Word>(low_); }
  // Returns the lowest word and shifts the rest down by one.
  Word ShiftOut() {
    const Word out = Low();
    low_ = (low_ >> kWordBits) | (DoubleWord{high_} << kWordBits);
    high_ = 0;
    return out;
  }

 private:
  DoubleWord low_ = 0;
  Word high_ = 0;
};

// a / 2 modulo an odd m, for a below m.
void HalveModulo(Words& a, const Words& m) {
  const Word carry = (a[0] & 1) != 0 ? Add(a, m) : 0;
  ShiftRight(a, carry);
}

// a - b modulo m, for a and b below m.
void SubtractModulo(Words& a, const Words& b, const Words& m) {
  if (Subtract(a, b) != 0) Add(a, m);
}

}  // namespace

BigNumber::BigNumber(Words words) : words_(std::move(words)) { Trim(words_); }

BigNumber BigNumber::FromBigEndian(const uint8_t* bytes, size_t count) {
  Words words((count + sizeof(Word) - 1) / sizeof(Word), 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t place = count - 1 - i;  // byte place from the least significant
    words[place / sizeof(Word)] |= Word{bytes[i]} << (8 * (place % sizeof(Word)));
  }
  return BigNumber(std::move(words));
}

size_t BigNumber::BitCount() const {
  if (words_.empty()) return 0;
  return (words_.size() - 1) * kWordBits + std::bit_width(words_.back());
}

size_t BigNumber::ByteCount() const { return (BitCount() + 7) / 8; }

std::strong_ordering operator<=>(const BigNumber& a, const BigNumber& b) {
  if (a.words_.size() != b.words_.size()) return a.words_.size() <=> b.words_.size();
  return Compare(a.words_, b.words_);
}

BigNumber operator*(const BigNumber& a, const BigNumber& b) {
  Words product(a.words_.size() + b.words_.size(), 0);
  for (size_t i = 0; i < a.words_.size(); ++i) {
    Word carry = 0;
    for (size_t j = 0; j < b.words_.size(); ++j) {
      const DoubleWord t = DoubleWord{a.words_[i]} * b.words_[j] + product[i + j] + carry;
      product[i + j] = static_cast<Word>(t);
      carry = static_cast<Word>(t >> kWordBits);
    }
    product[i + b.words_.size()] = carry;
  }
  return BigNumber(std::move(product));
}

// Bit by bit from the top: the numbers here are at most a few thousand bits
// and the divisor short or the dividend barely longer than it.
BigNumber operator%(const BigNumber& a, const BigNumber& modulus) {
  if (a < modulus) return a;
  const size_t width = modulus.words_.size() + 1;  // room for twice the modulus
  const Words m = Padded(modulus.words_, width);
  Words remainder(width, 0);
  for (size_t bit = a.BitCount(); bit-- > 0;) {
    ShiftLeft(remainder, a.Bit(bit) ? 1 : 0);
    if (Compare(remainder, m) >= 0) Subtract(remainder, m);
  }
  return BigNumber(std::move(remainder));
}

// Binary inversion: x1 * this = u and x2 * this = v modulo m throughout,
// while u and v run down the way the binary gcd does.
BigNumber BigNumber::InverseMod(const BigNumber& modulus) const {
  const Words& m = modulus.words_;
  const size_t width = m.size();
  Words u = Padded(words_, width), v = m, x1(width, 0), x2(width, 0);
  x1[0] = 1;
  while (!IsSmall(u, 1) && !IsSmall(v, 1)) {
    if (IsSmall(u, 0)) return {};  // u and v met at a common factor
    while ((u[0] & 1) == 0) {
      ShiftRight(u, 0);
      HalveModulo(x1, m);
    }
    while ((v[0] & 1) == 0) {
      ShiftRight(v, 0);
      HalveModulo(x2, m);
    }
    if (Compare(u, v) >= 0) {
      Subtract(u, v);
      SubtractModulo(x1, x2, m);
    } else {
      Subtract(v, u);
      SubtractModulo(x2, x1, m);
    }
  }
  return BigNumber(IsSmall(u, 1) ? std::move(x1) : std::move(x2));
}

Montgomery::Montgomery(const BigNumber& modulus) : modulus_(modulus.words_) {
  const size_t width = modulus_.size();
  // Newton's iteration doubles the correct low bits of 1/m0 from three.
  const Word m0 = modulus_[0];
  Word inverse = m0;
  for (int i = 0; i < 6; ++i) inverse *= 2 - m0 * inverse;
  inverse_ = 0 - inverse;

  // R mod m: 2^(bits of m - 1) is below m; double it up to R.
  const size_t bits = modulus.BitCount();
  one_.assign(width, 0);
  one_[(bits - 1) / kWordBits] = Word{1} << ((bits - 1) % kWordBits);
  for (size_t power = bits - 1; power < width * kWordBits; ++power) one_ = Double(one_);

  // R^2 mod m is the Montgomery form of 2^(words * word bits): square and
  // double from the form of 1, over the bits of that exponent.
  const size_t exponent = width * kWordBits;
  rSquared_ = one_;
  for (int bit = std::bit_width(exponent) - 1; bit >= 0; --bit) {
    rSquared_ = Multiply(rSquared_, rSquared_);
    if (((exponent >> bit) & 1) != 0) rSquared_ = Double(rSquared_);
  }
}

Montgomery::Words Montgomery::Double(Words a) const {
  if (ShiftLeft(a, 0) != 0 || Compare(a, modulus_) >= 0) Subtract(a, modulus_);
  return a;
}

Montgomery::Words Montgomery::Widen(const BigNumber& x) const {
  return Padded(x.words_, modulus_.size());
}

// Product scanning with the reduction folded in: column by column, the
// column's words of a * b and of (reduction factors) * m are summed in a
// three-word accumulator; the low columns fix the factors, the high ones
// give the result. The factors and then the result share one array: a
// result word takes the place of a factor that no later column needs.
Montgomery::Words Montgomery::Multiply(const Words& a, const Words& b) const {
  const size_t n = modulus_.size();
  const Word* m = modulus_.data();
  Words t(n);
  Accumulator sum;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < i; ++j) {
      sum.Add(a[j], b[i - j]);
      sum.Add(t[j], m[i - j]);
    }
    sum.Add(a[i], b[0]);
    t[i] = sum.Low() * inverse_;
    sum.Add(t[i], m[0]);
    sum.ShiftOut();
  }
  for (size_t i = n; i < 2 * n; ++i) {
    for (size_t j = i - n + 1; j < n; ++j) {
      sum.Add(a[j], b[i - j]);
      sum.Add(t[j], m[i - j]);
    }
    t[i - n] = sum.ShiftOut();
  }
  if (sum.Low() != 0 || Compare(t, modulus_) >= 0) Subtract(t, modulus_);
  return t;
}

BigNumber Montgomery::ConvertIn(const BigNumber& x) const {
  const BigNumber m(modulus_);
  return BigNumber(Multiply(Widen(x < m ? x : x % m), rSquared_));
}

BigNumber Montgomery::ConvertOut(const BigNumber& x) const {
  Words unit(modulus_.size(), 0);
  unit[0] = 1;
  return BigNumber(Multiply(Widen(x), unit));
}

// Two bits of both exponents per step, from a table of a^i b^j for i and j
// below 4: two squarings and at most one multiplication per step.
BigNumber Montgomery::CascadeExponentiate(const BigNumber& a, const BigNumber& e,
                                          const BigNumber& b, const BigNumber& f) const {
  Words table[16];  // a^i b^j at i + 4 j
  table[0] = one_;
  table[1] = Widen(a);
  table[4] = Widen(b);
  table[2] = Multiply(table[1], table[1]);
  table[3] = Multiply(table[2], table[1]);
  table[8] = Multiply(table[4], table[4]);
  table[12] = Multiply(table[8], table[4]);
  for (int i = 1; i < 4; ++i) {
    for (int j = 4; j < 16; j += 4) table[i + j] = Multiply(table[i], table[j]);
  }
  auto digit = [](const BigNumber& x, size_t bit) { return x.Bit(bit) + 2 * x.Bit(bit + 1); };
  Words result = one_;
  for (size_t bit = (std::max(e.BitCount(), f.BitCount()) + 1) / 2 * 2; bit > 0;) {
    bit -= 2;
    result = Multiply(result, result);
    result = Multiply(result, result);
    const int pick = digit(e, bit) + 4 * digit(f, bit);
    if (pick != 0) result = Multiply(result, table[pick]);
  }
  return BigNumber(std::move(result));
}

}  // namespace qdb
