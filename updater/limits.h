// What the updater can take: the limits that whoever starts it (the bundle's
// stub) checks first, so that a run it cannot take fails before it starts.
#pragma once

#include <cstddef>

namespace qdb {

// The longest path the updater opens, its own file's included: its ANSI
// calls' MAX_PATH, 260 bytes with the terminator.
inline constexpr size_t kMaxUpdaterPath = 259;

// The longest command line Windows starts a program with, program name
// included: 32,767 characters with the terminator.
inline constexpr size_t kMaxCommandLine = 32766;

}  // namespace qdb
