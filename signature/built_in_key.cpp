#include "signature/built_in_key.h"

#include <cryptopp/nbtheory.h>

#include "platform/platform.h"
#include "signature/dsa_verify.h"
#include "signature/trailer.h"

namespace qdb {
namespace {

using CryptoPP::Integer;

Integer FromBytes(const std::vector<uint8_t>& bytes) {
  return Integer(bytes.data(), bytes.size());
}

bool WellFormed(const DsaKeyBytes& key) {
  const Integer p = FromBytes(key.p), q = FromBytes(key.q), g = FromBytes(key.g),
                y = FromBytes(key.y);
  return p.BitCount() == 1024 && q.BitCount() == 160 && !q.IsZero() && (p - 1) % q == 0 &&
         g > 1 && g < p && y > 0 && y < p && CryptoPP::ModularExponentiation(g, q, p) == 1;
}

DsaKeyBytes KeyAt(std::string_view file, size_t at) {
  DsaKeyBytes key;
  std::vector<uint8_t>* components[] = {&key.p, &key.q, &key.g, &key.y};
  for (int i = 0; i < 4; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data() + at);
    components[i]->assign(bytes, bytes + kBuiltInKeyComponentSizes[i]);
    at += kBuiltInKeyComponentSizes[i];
  }
  return key;
}

bool SameKey(const DsaKeyBytes& a, const DsaKeyBytes& b) {
  return a.p == b.p && a.q == b.q && a.g == b.g && a.y == b.y;
}

}  // namespace

KeySearch FindBuiltInKey(std::string_view file, DsaKeyBytes& key) {
  const std::string_view marker(kBuiltInKeyMarker, sizeof kBuiltInKeyMarker);
  size_t keySize = 0;
  for (uint32_t size : kBuiltInKeyComponentSizes) keySize += size;
  bool found = false;
  for (size_t at = file.find(marker); at != std::string_view::npos;
       at = file.find(marker, at + 1)) {
    if (file.size() - at - marker.size() < keySize) break;
    const DsaKeyBytes candidate = KeyAt(file, at + marker.size());
    if (!WellFormed(candidate)) continue;
    if (found && !SameKey(candidate, key)) return KeySearch::Ambiguous;
    key = candidate;
    found = true;
  }
  return found ? KeySearch::Found : KeySearch::None;
}

KeySearch FindSignedBuiltInKey(const char* path, std::string_view file, DsaKeyBytes& key) {
  uint32_t signedLength = 0;
  if (DetectSignatureTrailer(Platform::Default(), path, nullptr, nullptr, &signedLength)) {
    file = file.substr(0, signedLength);
  }
  return FindBuiltInKey(file, key);
}

}  // namespace qdb
