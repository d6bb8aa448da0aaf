/*
 * Computes MD5 digests, in one call or from a message fed in parts. Md5Init sets the start state,
 * Md5Update may follow as often as needed, and Md5Final pads, appends the bit count and writes the
 * digest; Md5Digest runs that sequence over one buffer. Whole 64-byte blocks go straight from the
 * caller's data to ProcessBlocks, while a shorter tail waits in the context. The bit count also
 * tells how full that buffer is, so the two must change together.
 */
#include "signature/md5.h"

#include <bit>
#include <cstring>

namespace qdb {
namespace {

// memcpy allows any alignment, which matters because Md5Update passes the caller's pointer on.
// Bytes 01 02 03 04 give 0x04030201 on either byte order.
inline uint32_t LoadLittle(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

inline void StoreLittle(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// The four round functions. G and H are written so the compiler may add
// their parts independently instead of waiting on one long dependency chain.
#define QDB_MD5_F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
// The sum equals an OR: one part has bits only where d is 1, the other only where d is 0, so no
// carry can arise.
#define QDB_MD5_G(b, c, d) (((d) & (b)) + (~(d) & (c)))
#define QDB_MD5_H(b, c, d) ((b) ^ (c) ^ (d))
#define QDB_MD5_I(b, c, d) ((c) ^ ((b) | ~(d)))
// Expands to two statements, so it needs braces as the body of an if or a loop. Callers rotate the
// names instead of moving values: after a is updated, the next step passes d, a, b, c.
#define QDB_MD5_STEP(f, a, b, c, d, x, t, s)        \
  a += f(b, c, d) + (x) + (t);                       \
  a = std::rotl(a, s) + (b)

// Each block starts from the state the one before it left. Zero blocks change nothing, which
// Md5Update relies on when less than a block remains.
void ProcessBlocks(uint32_t state[4], const uint8_t* data, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle(data + 4 * i);
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

    QDB_MD5_STEP(QDB_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
    QDB_MD5_STEP(QDB_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
    QDB_MD5_STEP(QDB_MD5_F, c, d, a, b, x[2], 0x242070db, 17);
    QDB_MD5_STEP(QDB_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
    QDB_MD5_STEP(QDB_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
    QDB_MD5_STEP(QDB_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
    QDB_MD5_STEP(QDB_MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
    QDB_MD5_STEP(QDB_MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
    QDB_MD5_STEP(QDB_MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
    QDB_MD5_STEP(QDB_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
    QDB_MD5_STEP(QDB_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
    QDB_MD5_STEP(QDB_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
    QDB_MD5_STEP(QDB_MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
    QDB_MD5_STEP(QDB_MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
    QDB_MD5_STEP(QDB_MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
    QDB_MD5_STEP(QDB_MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

    // Each round takes all sixteen words once, in its own order: step i uses word i in the first
    // round, (5i + 1) mod 16 here, then (3i + 5) mod 16 and 7i mod 16. Step 3 here gives 16 mod
    // 16, word 0.
    QDB_MD5_STEP(QDB_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5);
    QDB_MD5_STEP(QDB_MD5_G, d, a, b, c, x[6], 0xc040b340, 9);
    QDB_MD5_STEP(QDB_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14);
    QDB_MD5_STEP(QDB_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    QDB_MD5_STEP(QDB_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5);
    QDB_MD5_STEP(QDB_MD5_G, d, a, b, c, x[10], 0x02441453, 9);
    QDB_MD5_STEP(QDB_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14);
    QDB_MD5_STEP(QDB_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    QDB_MD5_STEP(QDB_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5);
    QDB_MD5_STEP(QDB_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9);
    QDB_MD5_STEP(QDB_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14);
    QDB_MD5_STEP(QDB_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20);
    QDB_MD5_STEP(QDB_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5);
    QDB_MD5_STEP(QDB_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9);
    QDB_MD5_STEP(QDB_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14);
    QDB_MD5_STEP(QDB_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    QDB_MD5_STEP(QDB_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
    QDB_MD5_STEP(QDB_MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
    QDB_MD5_STEP(QDB_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
    QDB_MD5_STEP(QDB_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
    QDB_MD5_STEP(QDB_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
    QDB_MD5_STEP(QDB_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
    QDB_MD5_STEP(QDB_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
    QDB_MD5_STEP(QDB_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
    QDB_MD5_STEP(QDB_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
    QDB_MD5_STEP(QDB_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
    QDB_MD5_STEP(QDB_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
    QDB_MD5_STEP(QDB_MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
    QDB_MD5_STEP(QDB_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
    QDB_MD5_STEP(QDB_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
    QDB_MD5_STEP(QDB_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
    QDB_MD5_STEP(QDB_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

    QDB_MD5_STEP(QDB_MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
    QDB_MD5_STEP(QDB_MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
    QDB_MD5_STEP(QDB_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
    QDB_MD5_STEP(QDB_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
    QDB_MD5_STEP(QDB_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
    QDB_MD5_STEP(QDB_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
    QDB_MD5_STEP(QDB_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
    QDB_MD5_STEP(QDB_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
    QDB_MD5_STEP(QDB_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
    QDB_MD5_STEP(QDB_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    QDB_MD5_STEP(QDB_MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
    QDB_MD5_STEP(QDB_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
    QDB_MD5_STEP(QDB_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
    QDB_MD5_STEP(QDB_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
    QDB_MD5_STEP(QDB_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    QDB_MD5_STEP(QDB_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

void Md5Init(Md5Context* context) {
  context->bitCount[0] = context->bitCount[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void Md5Update(Md5Context* context, const uint8_t* data, int32_t length) {
  if (length <= 0) return;
  uint32_t count = static_cast<uint32_t>(length);
  // Bytes already waiting, read before the count moves on: after 70 bytes the count is 560 bits,
  // 560 >> 3 is 70, and 70 & 63 is 6.
  uint32_t fill = (context->bitCount[0] >> 3) & 63;
  uint32_t low = context->bitCount[0] + (count << 3);
  // A smaller sum means the low word wrapped. The bits that count << 3 pushes out are added
  // separately: for 0x40000000 bytes the shift gives 0 and count >> 29 gives 2, and 2 * 2^32 is
  // the right 2^33 bits.
  if (low < context->bitCount[0]) ++context->bitCount[1];
  context->bitCount[0] = low;
  context->bitCount[1] += count >> 29;

  if (fill != 0) {
    uint32_t take = 64 - fill;
    // With 60 bytes waiting, 3 more are only stored, while 4 complete the block and have it
    // processed.
    if (count < take) {
      std::memcpy(context->block + fill, data, count);
      return;
    }
    std::memcpy(context->block + fill, data, take);
    ProcessBlocks(context->state, context->block, 1);
    data += take;
    count -= take;
  }
  ProcessBlocks(context->state, data, count / 64);
  // Callers mostly hand whole blocks: spare them the library call.
  if ((count & 63) != 0) std::memcpy(context->block, data + (count & ~63u), count & 63);
}

void Md5Final(Md5Context* context, uint8_t digest[kDigestSize]) {
  // Saved first, since the padding also goes through Md5Update and raises bitCount.
  uint8_t countBytes[8];
  StoreLittle(countBytes, context->bitCount[0]);
  StoreLittle(countBytes + 4, context->bitCount[1]);
  static const uint8_t kPadding[64] = {0x80};
  uint32_t fill = (context->bitCount[0] >> 3) & 63;
  // Pads to 56 bytes past a block boundary, leaving 8 for the count. A fill of 55 takes 1 byte; 56
  // takes 64 and runs into another block. There 55 - 56 wraps, but 2^32 is a multiple of 64, so
  // the remainder is still 63.
  Md5Update(context, kPadding, static_cast<int32_t>((55 - fill) % 64 + 1));
  Md5Update(context, countBytes, 8);
  for (int i = 0; i < 4; ++i) StoreLittle(digest + 4 * i, context->state[i]);
}

void Md5Digest(uint8_t digest[kDigestSize], const uint8_t* data,
               uint32_t length) {
  constexpr uint32_t kPiece = 0x40000000;  // a multiple of 64 below 2^31
  Md5Context context;
  Md5Init(&context);
  // 0xffffffff bytes go as three full pieces and a last one of 0x3fffffff. Full pieces leave
  // nothing waiting in the buffer.
  while (length > kPiece) {
    Md5Update(&context, data, static_cast<int32_t>(kPiece));
    data += kPiece;
    length -= kPiece;
  }
  Md5Update(&context, data, static_cast<int32_t>(length));
  Md5Final(&context, digest);
}

}  // namespace qdb
