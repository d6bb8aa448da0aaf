// Files as qdbtool meets them: read through the stream layer, the way the
// updater reads them, and written under a temporary name then renamed into
// place, so an output is whole or absent.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace qdb::tool {

// The whole file. On failure `error` says "cannot read PATH: REASON" with the
// system's reason ("No such file or directory", ...), or "is a folder".
bool ReadFileBytes(const char* path, std::string& contents, std::string& error);

// Enough of a file's start to hold its program headers, for telling what
// a file is without reading it whole: the first kFileHeadSize bytes, or
// the whole of a shorter file. Fails as ReadFileBytes fails.
inline constexpr uint32_t kFileHeadSize = 1 << 20;
bool ReadFileHead(const char* path, std::string& head, std::string& error);

// "cannot VERB PATH: REASON", the reason being "is a folder" for a folder
// on every system, or the system's text for `error`.
std::string FileFailure(const char* verb, const char* path, int error);

// What qdbtool reads whole for what it holds, and the most it takes of
// each: far more than any real one needs, so that a wrong or hostile file
// (a device, a huge file) is refused before it costs memory or time.
struct InputFile {
  const char* role;  // "key file"
  uint32_t limit;    // bytes
};
inline constexpr InputFile kKeyFile{"key file", 64 << 10};
inline constexpr InputFile kManifestFile{"manifest", 1 << 20};
inline constexpr InputFile kRegistryFile{"registry file", 16 << 20};

// The whole file for `command`, or the exit code after a one-line message:
// kExitIo when it cannot be read, kExitInput when it holds more than the
// role's limit ("qdbtool sign: PATH: larger than 65536 bytes, the most a
// key file may hold").
int ReadInputFile(const char* command, const char* path, const InputFile& kind,
                  std::string& contents);

// "a folder", "a symbolic link", "a FIFO", "a device", "a socket", "a
// special file"; "a file" for a regular one, "nothing" for none.
const char* FileKindText(FileKind kind);

// For a file qdbtool reads whole: kExitIo after "qdbtool COMMAND: cannot
// read PATH: is a FIFO" (or a device, a socket) where reading could take
// forever; else 0, and reading it says what else is wrong.
int RefuseSpecialFile(const char* command, const char* path);

// What is written: a program (the bundle) is made one its readers may run.
enum class WrittenAs { Data, Program };

// Writes `bytes` to a new file beside `path`, then puts it in place of
// `path`; where `path` is a symbolic link, in place of the file it points
// to. On failure, or when the program is interrupted meanwhile, nothing is
// left behind; `error` says "cannot write PATH: REASON".
bool WriteFileAtomically(const char* path, std::string_view bytes, std::string& error,
                         WrittenAs as = WrittenAs::Data);

// Writes what `produce` puts into the stream it is given (a buffer at a
// time: an output of any size costs a buffer of memory), the same way. When
// `produce` returns false nothing is left behind, and `error` is the one it
// set, or else "cannot write PATH: REASON".
using OutputProducer = std::function<bool(std::ostream& out, std::string& error)>;
bool WriteFileAtomically(const char* path, const OutputProducer& produce, std::string& error,
                         WrittenAs as = WrittenAs::Data);

}  // namespace qdb::tool
