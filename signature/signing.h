// Signing for the publisher's tool: trailers of each kind for a content.
#pragma once

#include <cryptopp/dsa.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "signature/content_digest.h"
#include "signature/md5.h"
#include "signature/pe_image.h"
#include "signature/trailer.h"

namespace qdb {

using DsaSignature = std::array<uint8_t, kStoredValueSize>;

// r then s over the digest taken whole as h, with k derived from the key
// and the digest (RFC 6979, HMAC-SHA256) so signing needs no random source.
DsaSignature SignDigest(const CryptoPP::DSA::PrivateKey& key,
                        const uint8_t digest[kDigestSize]);

// Readies a PE file for a BinaryDsa trailer that an Authenticode signature
// may follow: the header's checksum and certificate-table entry zeroed (the
// signer rewrites both, and the trailer's check reads them as zero), then
// zero bytes so that the signed file's length is a multiple of 8, where a
// signer puts its table. Other files are left as they are. False, with
// nothing changed, for a file that already has a certificate table: the
// DSA signature comes first.
bool PrepareForAuthenticode(std::string& content);

// The same preparation for a file read a piece at a time: for a PE file,
// the fields to zero as its bytes pass (BlankPeSignatureFields) and the zero
// bytes to append; `pe` false for other files. False for a file that
// already has a certificate table.
struct AuthenticodePreparation {
  bool pe = false;
  PeSignatureFields fields;
  uint32_t padding = 0;
};
bool PrepareForAuthenticode(ByteStream& file, AuthenticodePreparation& preparation);

// What to append to `content` to sign it with a trailer of `kind`: the
// binary trailer, or the text block on a line of its own. The key is not
// used for TextMd5, the marker only for TextMd5.

std::string MakeTrailer(SignatureKind kind, const std::string& content,
                        const CryptoPP::DSA::PrivateKey* key, const char* marker);

// MakeTrailer for content handed over a piece at a time, so that a file of
// any size is signed in fixed memory.
class TrailerMaker {
 public:
  TrailerMaker(SignatureKind kind, const CryptoPP::DSA::PrivateKey* key, const char* marker);
  // The next bytes of the content.
  void Add(const uint8_t* data, size_t size);
  // What to append to the content, as MakeTrailer says.
  std::string Finish();

 private:
  SignatureKind kind_;
  const CryptoPP::DSA::PrivateKey* key_;
  ContentDigest digest_;
  std::vector<uint8_t> held_;  // bytes the digest left for the next piece
  char last_ = '\n';           // the content's last byte; none counts as a line end
};

}  // namespace qdb
