// The public key built into a program (the updater, or qdbtool itself),
// found in its file by the marker in front of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "signature/key_files.h"
#include "stream/byte_stream.h"

namespace qdb {

enum class KeySearch { Found, None, Ambiguous };

// Every marker followed by a well-formed DSA key (q divides p - 1, g has
// order q) is a candidate; Found when all candidates are one key.
KeySearch FindBuiltInKey(std::string_view file, DsaKeyBytes& key);

// The same over the first `length` bytes of `stream`, from its start, read a
// piece at a time: a file of any size costs one piece of memory. None when
// the stream cannot be read.
KeySearch FindBuiltInKey(ByteStream& stream, uint32_t length, DsaKeyBytes& key);

// The key an updater checks itself under: searched for only in the signed
// part of the file at `path`, since bytes after it, such as a certificate
// table, could hold any key. A file without a trailer has no signed part
// and is searched whole.
KeySearch FindSignedBuiltInKey(const char* path, DsaKeyBytes& key);

}  // namespace qdb
