/*
 * Passes text through byte for byte; a short fwrite makes WriteText return false.
 */
#include "platform/text_output.h"

namespace qdb {

std::string NarrowToUtf8(std::string_view text) { return std::string(text); }

bool WriteText(FILE* stream, std::string_view text, RedirectedText) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace qdb
