/*
 * Searches a program's bytes for the marker and the DSA key behind it, and yields a key only if
 * all well-formed candidates agree. TakeCandidates does the work on one stretch of bytes and
 * carries `found` and `key` from call to call, so the in-memory search calls it once and the
 * stream search calls it for each window. The search by path first narrows the length to the
 * signed part, then uses the stream search.
 */
#include "signature/built_in_key.h"

#include <cryptopp/nbtheory.h>

#include <algorithm>

#include "platform/platform.h"
#include "signature/dsa_verify.h"
#include "signature/trailer.h"
#include "stream/windowed_scan.h"

namespace qdb {
namespace {

using CryptoPP::Integer;

Integer FromBytes(const std::vector<uint8_t>& bytes) {
  return Integer(bytes.data(), bytes.size());
}

// The order of the tests matters: q is known to have 160 bits before anything is divided by it,
// and the costly exponentiation runs last. Primality is not tested.
bool WellFormed(const DsaKeyBytes& key) {
  const Integer p = FromBytes(key.p), q = FromBytes(key.q), g = FromBytes(key.g),
                y = FromBytes(key.y);
  return p.BitCount() == 1024 && q.BitCount() == 160 && !q.IsZero() && (p - 1) % q == 0 &&
         g > 1 && g < p && y > 0 && y < p && CryptoPP::ModularExponentiation(g, q, p) == 1;
}

// Does no bounds check: the caller must ensure that all 404 component bytes follow `at`.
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

// The marker and its key: a candidate starting within `limit` bytes of
// `window` lies in it whole.
size_t CandidateSize() {
  // 16 marker bytes plus 128 + 20 + 128 + 128 make 420.
  size_t size = sizeof kBuiltInKeyMarker;
  for (uint32_t component : kBuiltInKeyComponentSizes) size += component;
  return size;
}

// Takes the candidates of `window` that start before `limit` into `key`;
// false when two differ.
bool TakeCandidates(std::string_view window, size_t limit, bool& found, DsaKeyBytes& key) {
  const std::string_view marker(kBuiltInKeyMarker, sizeof kBuiltInKeyMarker);
  // A failed find returns npos, which is not below `limit` and so ends the loop. Resuming at `at +
  // 1` also finds a marker inside the bytes of a rejected candidate.
  for (size_t at = window.find(marker); at < limit; at = window.find(marker, at + 1)) {
    if (window.size() - at < CandidateSize()) break;
    const DsaKeyBytes candidate = KeyAt(window, at + marker.size());
    if (!WellFormed(candidate)) continue;
    if (found && !SameKey(candidate, key)) return false;
    key = candidate;
    found = true;
  }
  return true;
}

}  // namespace

KeySearch FindBuiltInKey(std::string_view file, DsaKeyBytes& key) {
  bool found = false;
  if (!TakeCandidates(file, file.size(), found, key)) return KeySearch::Ambiguous;
  return found ? KeySearch::Found : KeySearch::None;
}

KeySearch FindBuiltInKey(ByteStream& stream, uint32_t length, DsaKeyBytes& key) {
  bool found = false, ambiguous = false;
  // 419 bytes of overlap suffice: a candidate starting on the last byte before the limit needs
  // that byte and 419 more.
  const bool read = ScanInWindows(stream, length, CandidateSize() - 1,
                                  [&](std::string_view window, size_t limit) {
                                    ambiguous = !TakeCandidates(window, limit, found, key);
                                    return !ambiguous;
                                  });
  if (ambiguous) return KeySearch::Ambiguous;
  return read && found ? KeySearch::Found : KeySearch::None;
}

KeySearch FindSignedBuiltInKey(const char* path, DsaKeyBytes& key) {
  FileStream stream(Platform::Default());
  if (!stream.Open(path)) return KeySearch::None;
  // The whole file size is the starting value, so it stands unless trailer detection shortens it.
  uint32_t length = stream.GetSize();
  DetectSignatureTrailer(Platform::Default(), path, nullptr, nullptr, &length);
  return FindBuiltInKey(stream, length, key);
}

}  // namespace qdb
