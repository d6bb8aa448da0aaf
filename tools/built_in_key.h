// The public key built into a program (the updater, or qdbtool itself),
// found in its file by the marker in front of it.
#pragma once

#include <string>
#include <string_view>

#include "signature/key_files.h"

namespace qdb::tool {

enum class KeySearch { Found, None, Ambiguous };

// Every marker followed by a well-formed DSA key (q divides p - 1, g has
// order q) is a candidate; Found when all candidates are one key.
KeySearch FindBuiltInKey(std::string_view file, DsaKeyBytes& key);

}  // namespace qdb::tool
