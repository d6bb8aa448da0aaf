// The words qdbtool gives a verification's findings, shared by verify and
// inspect: a trailer's kind, and for each outcome its reason and verify's
// exit code.
#pragma once

#include <span>
#include <string>

#include "signature/file_verification.h"
#include "signature/trailer.h"

namespace qdb::tool {

struct Refusal {
  VerifyOutcome outcome;
  int exitCode;
  const char* reason;
};

// Every outcome, valid first, in the order of their exit codes.
std::span<const Refusal> Refusals();
const Refusal& RefusalFor(VerifyOutcome outcome);
const char* KindName(SignatureKind kind);

// For a PE file that carries an Authenticode certificate table: the table,
// and the way to a DSA signature, which must come before it (remove the
// Authenticode signature, sign, Authenticode again). "" for any other file.
std::string AuthenticodeFirst(const std::string& file);

}  // namespace qdb::tool
