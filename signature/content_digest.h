// The digest a signature of each kind covers, of content handed over a
// piece at a time, so that content of any size is digested in fixed memory:
// MD5 of the bytes, or of their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "signature/md5.h"
#include "signature/text_digest.h"
#include "signature/trailer.h"

namespace qdb {

class ContentDigest {
 public:
  ContentDigest(SignatureKind kind, const char* marker)
      : text_(kind == SignatureKind::BinaryDsa
                  ? nullptr
                  : new MarkedTextDigester(kind == SignatureKind::TextMd5 ? marker : nullptr)) {
    Md5Init(&md5_);
  }
  // Bytes a piece may leave for the next one.
  size_t Lookahead() const { return text_ ? text_->Lookahead() : 0; }
  // Digests the next bytes and returns how many it used.
  size_t Take(const uint8_t* data, size_t length, bool last) {
    if (text_) return text_->Take(data, length, last);
    Md5Update(&md5_, data, static_cast<int32_t>(length));
    return length;
  }
  void Finish(uint8_t digest[kDigestSize]) {
    if (text_) {
      text_->Finish(digest);
    } else {
      Md5Final(&md5_, digest);
    }
  }

 private:
  Md5Context md5_;
  std::unique_ptr<MarkedTextDigester> text_;
};

}  // namespace qdb
