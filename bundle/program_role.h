// Which part a program's file can play in a bundle, told from what the file
// is (the stub's mark, a payload closing its signed content), never from
// its name: qdbtool bundle takes each input only in its own role, and
// inspect and check refuse a bundle whose parts are out of theirs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stream/byte_stream.h"

namespace qdb {

// Whether `bytes` hold the stub's mark (bundle/stub_mark.h).
bool CarriesStubMark(std::string_view bytes);
// The same over the first `length` bytes of `stream`, a piece at a time.
bool CarriesStubMark(ByteStream& stream, uint32_t length);

// Why the program `file`, read from `path`, cannot be a bundle's updater:
// a stub or a whole bundle there would run a payload of its own. "" when
// it can.
std::string NotAnUpdater(const char* path, const std::string& file);

// Why a program without the stub's mark cannot be a bundle's stub.
inline constexpr char kNoStubMark[] =
    "not a bundle's stub: it lacks the mark every qdbsfx carries, and no other program "
    "extracts a bundle's payload (an updater in the stub's place ends with 2 or 4)";

// Why it cannot be a bundle's stub: a whole bundle, or a program without
// the stub's mark. "" when it can.
std::string NotAStub(const char* path, const std::string& file);

}  // namespace qdb
