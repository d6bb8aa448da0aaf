#include "signature/file_verification.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "stream/byte_stream.h"
#include "signature/content_digest.h"
#include "signature/pe_image.h"

namespace qdb {
namespace {

bool KindAccepted(VerifyMode mode, SignatureKind kind) {
  switch (mode) {
    case VerifyMode::Dsa: return kind != SignatureKind::TextMd5;
    case VerifyMode::Md5: return kind == SignatureKind::TextMd5;
    case VerifyMode::Any: break;
  }
  return true;
}

// The signed content goes through its digest a piece at a time, so a file
// of any size is checked in the same small memory.
constexpr uint32_t kPieceSize = 64 << 10;

// Digests the first `length` bytes of the file, with the header fields an
// Authenticode signer rewrites read as zeros (none when the file has no
// certificate table); false when they cannot be read whole. The operating
// system may hand a read over in parts, so reading goes on until a piece is
// full or the content ends.
bool DigestSignedContent(ByteStream& stream, uint32_t length,
                         const PeSignatureFields& certificates, ContentDigest& digest) {
  if (stream.Seek(0, SeekOrigin::Begin) != 0) return false;
  std::vector<uint8_t> piece(kPieceSize + digest.Lookahead());
  size_t held = 0;  // bytes in `piece` not yet used
  for (uint32_t left = length;;) {
    while (held < piece.size() && left > 0) {
      const auto room = static_cast<uint32_t>(std::min<size_t>(piece.size() - held, left));
      uint32_t got = 0;
      if (!stream.Read(piece.data() + held, room, &got) || got == 0) return false;
      if (certificates.tableSize != 0) {
        BlankPeSignatureFields(certificates, length - left, piece.data() + held, got);
      }
      held += got;
      left -= got;
    }
    const size_t used = digest.Take(piece.data(), held, left == 0);
    if (left == 0) return true;
    std::memmove(piece.data(), piece.data() + used, held - used);
    held -= used;
  }
}

}  // namespace

VerifyOutcome CheckFileSignature(Platform& platform, const char* path,
                                 const uint8_t* expected, VerifyMode mode,
                                 const char* marker, const DsaPublicKey& key,
                                 SignatureFinding* finding) {
  FileStream stream(platform);
  if (!stream.Open(path)) return VerifyOutcome::NoTrailer;
  return CheckStreamSignature(stream, expected, mode, marker, key, finding);
}

VerifyOutcome CheckStreamSignature(ByteStream& stream, const uint8_t* expected,
                                   VerifyMode mode, const char* marker,
                                   const DsaPublicKey& key, SignatureFinding* finding) {
  // Zeroed, so a TextMd5 value compares over 40 bytes the same every time.
  uint8_t storedValue[kStoredValueSize] = {};
  SignatureFinding found;
  PeSignatureFields certificates;
  if (!LocateSignatureTrailer(stream, storedValue, &found.kind, &found.signedLength,
                              &certificates)) {
    return VerifyOutcome::NoTrailer;
  }
  if (finding != nullptr) *finding = found;
  if (!KindAccepted(mode, found.kind)) return VerifyOutcome::KindNotAccepted;
  const size_t compared = mode == VerifyMode::Md5 ? kDigestSize : kStoredValueSize;
  if (expected != nullptr && std::memcmp(storedValue, expected, compared) != 0) {
    return VerifyOutcome::ExpectedDiffers;
  }
  ContentDigest content(found.kind, marker);
  if (!DigestSignedContent(stream, found.signedLength, certificates, content)) {
    return VerifyOutcome::ContentUnreadable;
  }
  uint8_t digest[kDigestSize];
  content.Finish(digest);
  if (found.kind == SignatureKind::TextMd5) {
    return std::memcmp(digest, storedValue, kDigestSize) == 0 ? VerifyOutcome::Valid
                                                              : VerifyOutcome::DigestDiffers;
  }
  return DsaVerifyWithKey(key, digest, kDigestSize, storedValue, kStoredValueSize)
             ? VerifyOutcome::Valid
             : VerifyOutcome::SignatureInvalid;
}

bool VerifyFileSignatureEx(Platform& platform, const char* path,
                           const uint8_t* expected, VerifyMode mode,
                           const char* marker) {
  return CheckFileSignature(platform, path, expected, mode, marker,
                            BuiltInPublicKey(), nullptr) == VerifyOutcome::Valid;
}

bool VerifyFileSignature(Platform& platform, const char* path, VerifyMode mode,
                         const char* marker) {
  return VerifyFileSignatureEx(platform, path, nullptr, mode, marker);
}

}  // namespace qdb
