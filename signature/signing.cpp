/*
 * Builds the bytes that sign a content, and readies PE files for them. Content flows through
 * TrailerMaker: Add feeds the digest piece by piece, and Finish closes it and wraps the result as
 * a hex text block or raw signature bytes. MakeTrailer is the same path with a single piece.
 * PrepareForAuthenticode changes the content, so it has to run before the digest is taken.
 */
#include "signature/signing.h"

#include <cryptopp/gfpcrypt.h>
#include <cryptopp/sha.h>

#include "signature/pe_image.h"
#include "signature/text_digest.h"
#include "stream/byte_stream.h"

namespace qdb {
namespace {

using CryptoPP::Integer;

std::string UpperHex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string TextBlock(const char* tag, const uint8_t* value, size_t count) {
  return tag + UpperHex(value, count) + tag;
}

}  // namespace

DsaSignature SignDigest(const CryptoPP::DSA::PrivateKey& key,
                        const uint8_t digest[kDigestSize]) {
  const CryptoPP::DL_Algorithm_DSA_RFC6979<Integer, CryptoPP::SHA256> algorithm;
  const auto& group = key.GetGroupParameters();
  const Integer& x = key.GetPrivateExponent();
  const Integer h(digest, kDigestSize);
  // k depends only on the key and h, so signing the same digest again gives the same signature.
  const Integer k = algorithm.GenerateRandom(x, group.GetSubgroupOrder(), h);
  // Sign() reduces r = g^k mod p itself and derives s from it.
  Integer r = group.ExponentiateBase(k), s;
  algorithm.Sign(group, x, k, h, r, s);
  DsaSignature signature;
  const size_t half = signature.size() / 2;
  // Encode pads with leading zeros to the given width, so s starts at `half` even when r is a
  // short number.
  r.Encode(signature.data(), half);
  s.Encode(signature.data() + half, half);
  return signature;
}

bool PrepareForAuthenticode(ByteStream& file, AuthenticodePreparation& preparation) {
  preparation = {};
  file.Seek(0, SeekOrigin::Begin);
  // Not a PE file: success, with `pe` false and no padding.
  if (!ReadPeSignatureFields(file, &preparation.fields)) return true;
  if (preparation.fields.tableSize != 0) return false;
  preparation.pe = true;
  static_assert(kBinaryTrailerSize % 8 == 0);
  // A size of 1003 gives 8 - 3 = 5, reaching 1008; the outer % 8 turns 8 into 0 for a size already
  // aligned. The trailer's own size is a multiple of 8, so it keeps the alignment.
  preparation.padding = (8 - file.GetSize() % 8) % 8;
  return true;
}

bool PrepareForAuthenticode(std::string& content) {
  auto* bytes = reinterpret_cast<uint8_t*>(content.data());
  const auto size = static_cast<uint32_t>(content.size());
  MemoryStream stream;
  stream.Open(bytes, size);
  AuthenticodePreparation preparation;
  if (!PrepareForAuthenticode(stream, preparation)) return false;
  // Blank before appending: append may reallocate the string and leave `bytes` dangling.
  if (preparation.pe) BlankPeSignatureFields(preparation.fields, 0, bytes, size);
  content.append(preparation.padding, '\0');
  return true;
}

std::string MakeTrailer(SignatureKind kind, const std::string& content,
                        const CryptoPP::DSA::PrivateKey* key, const char* marker) {
  TrailerMaker maker(kind, key, marker);
  maker.Add(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  return maker.Finish();
}

TrailerMaker::TrailerMaker(SignatureKind kind, const CryptoPP::DSA::PrivateKey* key,
                           const char* marker)
    : kind_(kind), key_(key), digest_(kind, marker) {}

void TrailerMaker::Add(const uint8_t* data, size_t size) {
  // An empty piece has no last byte to read and must leave last_ as it was.
  if (size == 0) return;
  last_ = static_cast<char>(data[size - 1]);
  // Bytes left over from the previous piece stay in front of the new ones, and whatever Take uses
  // is then erased.
  held_.insert(held_.end(), data, data + size);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(
                                                 digest_.Take(held_.data(), held_.size(), false)));
}

std::string TrailerMaker::Finish() {
  // Text blocks go on a line of their own; the line end before the block
  // becomes part of the signed content.
  const std::string lineEnd =
      kind_ == SignatureKind::BinaryDsa || last_ == '\n' || last_ == '\r' ? "" : "\r\n";
  // Content "abc" is digested as "abc\r\n", while "abc\n" gains nothing.
  held_.insert(held_.end(), lineEnd.begin(), lineEnd.end());
  digest_.Take(held_.data(), held_.size(), true);
  held_.clear();
  uint8_t digest[kDigestSize];
  digest_.Finish(digest);
  // Returns before key_ is dereferenced, so only the DSA kinds need a non-null key.
  if (kind_ == SignatureKind::TextMd5) {
    return lineEnd + TextBlock("KRV_MD5a", digest, kDigestSize) + "\r\n";
  }
  const DsaSignature signature = SignDigest(*key_, digest);
  if (kind_ == SignatureKind::BinaryDsa) {
    return std::string(signature.begin(), signature.end()) + "KRVSignd";
  }
  return lineEnd + TextBlock("KRVSignA", signature.data(), signature.size()) + "\r\n";
}

}  // namespace qdb
