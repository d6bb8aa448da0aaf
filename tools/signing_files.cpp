/*
 * Reads a file byte for byte, without line-end translation, into a string, replacing its contents
 * once the file opens.
 */
#include "tools/signing_files.h"

#include <fstream>
#include <iterator>

namespace qdb::tool {

bool ReadFileBytes(const char* path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace qdb::tool
