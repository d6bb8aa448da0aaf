#include "signature/file_verification.h"

#include <cstring>

#include "stream/byte_stream.h"
#include "platform/content_buffer.h"
#include "signature/md5.h"
#include "signature/text_digest.h"

namespace qdb {
namespace {

bool KindAccepted(int32_t mode, SignatureKind kind) {
  if (mode == VerifyDsa) return kind != SignatureKind::TextMd5;
  if (mode == VerifyMd5) return kind == SignatureKind::TextMd5;
  return true;
}

// The first `length` bytes of the file, or null. The operating system may
// hand a large read over in parts, so reading goes on until the content is
// whole or the file ends early.
ContentBuffer ReadSignedContent(Platform& platform, const char* path, uint32_t length) {
  FileStream stream(platform);
  if (!stream.Open(path)) return nullptr;
  ContentBuffer content = AllocateContentBuffer(length);
  if (!content) return nullptr;
  for (uint32_t done = 0, got = 0; done < length; done += got) {
    if (!stream.Read(content.get() + done, length - done, &got) || got == 0) {
      return nullptr;
    }
  }
  return content;
}

VerifyOutcome CheckContent(SignatureKind kind, const uint8_t* content,
                           uint32_t length, const uint8_t* storedValue,
                           const char* marker, const DsaPublicKey& key) {
  uint8_t digest[kDigestSize];
  switch (kind) {
    case SignatureKind::BinaryDsa:
      Md5Digest(digest, content, length);
      break;
    case SignatureKind::TextDsa:
      TextDigest(digest, content, length);
      break;
    case SignatureKind::TextMd5:
      MarkedTextDigest(digest, content, length, marker);
      return std::memcmp(digest, storedValue, kDigestSize) == 0
                 ? VerifyOutcome::Valid
                 : VerifyOutcome::DigestDiffers;
  }
  return DsaVerifyWithKey(key, digest, kDigestSize, storedValue, kStoredValueSize)
             ? VerifyOutcome::Valid
             : VerifyOutcome::SignatureInvalid;
}

}  // namespace

VerifyOutcome CheckFileSignature(Platform& platform, const char* path,
                                 const uint8_t* expected, int32_t mode,
                                 const char* marker, const DsaPublicKey& key,
                                 SignatureFinding* finding) {
  if (mode == VerifyNone) return VerifyOutcome::Valid;
  // Zeroed, so a TextMd5 value compares over 40 bytes the same every time.
  uint8_t storedValue[kStoredValueSize] = {};
  SignatureFinding found;
  if (!DetectSignatureTrailer(platform, path, storedValue, &found.kind,
                              &found.signedLength)) {
    return VerifyOutcome::NoTrailer;
  }
  if (finding != nullptr) *finding = found;
  if (!KindAccepted(mode, found.kind)) return VerifyOutcome::KindNotAccepted;
  const size_t compared = mode == VerifyMd5 ? kDigestSize : kStoredValueSize;
  if (expected != nullptr && std::memcmp(storedValue, expected, compared) != 0) {
    return VerifyOutcome::ExpectedDiffers;
  }
  const auto content = ReadSignedContent(platform, path, found.signedLength);
  if (!content) return VerifyOutcome::ContentUnreadable;
  return CheckContent(found.kind, content.get(), found.signedLength, storedValue,
                      marker, key);
}

bool VerifyFileSignatureEx(Platform& platform, const char* path,
                           const uint8_t* expected, int32_t mode,
                           const char* marker) {
  return CheckFileSignature(platform, path, expected, mode, marker,
                            BuiltInPublicKey(), nullptr) == VerifyOutcome::Valid;
}

bool VerifyFileSignature(Platform& platform, const char* path, int32_t mode,
                         const char* marker) {
  return VerifyFileSignatureEx(platform, path, nullptr, mode, marker);
}

}  // namespace qdb
