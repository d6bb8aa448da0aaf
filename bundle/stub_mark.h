// The mark that makes a program a bundle's stub: qdbtool takes no other
// program as a stub, nor a stub as an updater, whatever the file's name.
// It is the marker, the name of the stub's entry 0 padded with zeros, and
// the marker backwards. The stub hands that name on to its run, which keeps
// the mark in every build; qdbtool holds the marker only forwards, so it
// never carries the mark it looks for.
#pragma once

#include <cstddef>

namespace qdb {

inline constexpr char kStubMarker[16] = {'Q', 'D', 'B', '-', 'B', 'U', 'N', 'D',
                                         'L', 'E', '-', 'S', 'T', 'U', 'B', ':'};
inline constexpr size_t kStubMarkNameSize = 16;

struct StubMark {
  char marker[sizeof kStubMarker];
  char updaterName[kStubMarkNameSize];  // NUL-terminated
  char closing[sizeof kStubMarker];     // the marker backwards
};
static_assert(sizeof(StubMark) == 2 * sizeof kStubMarker + kStubMarkNameSize);

template <size_t N>
constexpr StubMark MakeStubMark(const char (&updaterName)[N]) {
  static_assert(N <= kStubMarkNameSize, "the name and its terminator fit the mark");
  StubMark mark{};
  for (size_t i = 0; i < sizeof kStubMarker; ++i) {
    mark.marker[i] = kStubMarker[i];
    mark.closing[i] = kStubMarker[sizeof kStubMarker - 1 - i];
  }
  for (size_t i = 0; i < N; ++i) mark.updaterName[i] = updaterName[i];
  return mark;
}

}  // namespace qdb
