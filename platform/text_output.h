// Text on its way out of qdbtool: the system's narrow text made UTF-8, and
// UTF-8 written to a console, a file or a pipe the way a program of this
// system writes it. The updater itself never prints: this is the
// publisher's tool's, beside the seam rather than in it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qdb {

// Text the system hands out in narrow form (a path from the command line, a
// registry value, a message from the table, a name from a package) as
// UTF-8: on Windows it is in the ANSI code page and is converted; on Linux
// it is bytes and comes back as it is, UTF-8 or not.
std::string NarrowToUtf8(std::string_view text);

// What a file or a pipe receives: the ANSI code page, as Windows programs
// write text, or the UTF-8 as it is (JSON). Linux writes the bytes as they
// are either way.
enum class RedirectedText { SystemCodePage, Utf8 };

// Writes UTF-8 `text` to `stream`: to a Windows console as wide characters
// (WriteConsoleW), so it shows the letters whatever the console's code
// page; to anything else as `redirected` says. False when the write failed.
bool WriteText(FILE* stream, std::string_view text, RedirectedText redirected);

}  // namespace qdb
