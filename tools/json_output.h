// qdbtool's --json output: one object on stdout.
#pragma once

#include <nlohmann/json.hpp>

namespace qdb::tool {

// Prints `object` on one line. Bytes that are not UTF-8 (a file name in
// another encoding) come out as U+FFFD instead of failing the output.
void PrintJson(const nlohmann::json& object);

}  // namespace qdb::tool
