/*
 * Marking a file executable changes nothing here and reports success.
 */
#include "platform/file_mode.h"

namespace qdb {

bool MarkExecutable(const char*) { return true; }

}  // namespace qdb
