// MD5 (RFC 1321), our own so that the updater carries no hash library.
#pragma once

#include <cstdint>

namespace qdb {

constexpr uint32_t kDigestSize = 16;

struct Md5Context {
  uint32_t bitCount[2];  // message bits so far, modulo 2^64, low word first
  uint32_t state[4];     // chaining words A, B, C, D
  uint8_t block[64];     // not yet processed tail of the message
};

void Md5Init(Md5Context* context);
// A length of 0 or less takes in nothing.
void Md5Update(Md5Context* context, const uint8_t* data, int32_t length);
// Pads and writes the digest; the context is not reset.
void Md5Final(Md5Context* context, uint8_t digest[kDigestSize]);

// One-shot digest. Takes any 32-bit length: longer inputs are fed in pieces
// that Md5Update accepts, so no length is ever read as negative.
void Md5Digest(uint8_t digest[kDigestSize], const uint8_t* data,
               uint32_t length);

}  // namespace qdb
