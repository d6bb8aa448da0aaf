/*
 * Serializes a JSON value compactly to stdout; dump escapes control characters, so %s prints all
 * of it.
 */
#include "tools/json_output.h"

#include <cstdio>
#include <string>

namespace qdb::tool {

void PrintJson(const nlohmann::json& object) {
  const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

}  // namespace qdb::tool
