/*
 * Judges by content whether a program can be a bundle's updater or its stub: each role check tests
 * for a whole bundle first, then searches for the stub's mark, and returns the reason for refusal
 * or an empty string.
 */
#include "bundle/program_role.h"

#include <cstring>

#include "bundle/bundle_file.h"
#include "bundle/stub_mark.h"
#include "stream/windowed_scan.h"

namespace qdb {
namespace {

// The name field: a terminated name, then zeros.
bool PaddedName(const char* field) {
  const size_t length = strnlen(field, kStubMarkNameSize);
  // strnlen gives the full size when no terminator lies in the field, so such a name fails, as an
  // empty one does.
  if (length == 0 || length == kStubMarkNameSize) return false;
  for (size_t i = length; i < kStubMarkNameSize; ++i) {
    if (field[i] != '\0') return false;
  }
  return true;
}

// Whether a mark begins in `bytes` before `limit`.
bool MarkBefore(std::string_view bytes, size_t limit) {
  const std::string_view marker(kStubMarker, sizeof kStubMarker);
  for (size_t at = bytes.find(marker); at < limit; at = bytes.find(marker, at + 1)) {
    // Later matches have even fewer bytes left, so none could hold a whole mark.
    if (bytes.size() - at < sizeof(StubMark)) break;
    StubMark mark;
    std::memcpy(&mark, bytes.data() + at, sizeof mark);
    bool closed = true;
    for (size_t i = 0; i < sizeof kStubMarker; ++i) {
      // The closing is the marker backwards: its byte 0 must equal the marker's last.
      closed = closed && mark.closing[i] == kStubMarker[sizeof kStubMarker - 1 - i];
    }
    if (closed && PaddedName(mark.updaterName)) return true;
  }
  return false;
}

}  // namespace

bool CarriesStubMark(std::string_view bytes) { return MarkBefore(bytes, bytes.size()); }

bool CarriesStubMark(ByteStream& stream, uint32_t length) {
  bool marked = false;
  ScanInWindows(stream, length, sizeof(StubMark) - 1, [&](std::string_view window, size_t limit) {
    // Each window overwrites the result, so a hit must end the scan or a later window could clear
    // it.
    marked = MarkBefore(window, limit);
    return !marked;
  });
  return marked;
}

std::string NotAnUpdater(const char* path, const std::string& file) {
  if (IsBundleFile(path, file)) {
    return "a bundle, not an updater: in a bundle's updater's place it would install its own "
           "payload, not the bundle's";
  }
  if (CarriesStubMark(file)) return "a bundle's stub (it carries the stub's mark), not an updater";
  return "";
}

std::string NotAStub(const char* path, const std::string& file) {
  // A bundle holds its stub's mark too, so the mark alone would let it pass.
  if (IsBundleFile(path, file)) return "a bundle, not a stub: give the stub qdbsfx as it was built";
  return CarriesStubMark(file) ? "" : kNoStubMark;
}

}  // namespace qdb
