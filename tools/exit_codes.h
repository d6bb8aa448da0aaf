// qdbtool's exit codes, shared by every command (sysexits.h's numbers).
#pragma once

namespace qdb::tool {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 64,     // wrong arguments
  kExitInput = 65,     // refused input: a malformed file or value
  kExitOsError = 71,   // the system refused a resource: out of memory
  kExitIo = 74,        // a file could not be read or written
};

}  // namespace qdb::tool
