/*
 * Inspects a bundle, the updater inside it included, and shows the findings as text or as a JSON
 * object. Inspect gathers everything first: it examines the bundle, lets an accepted one be
 * extracted, and then examines the extracted updater as a program of its own. The printers and the
 * exit code draw on that one Inspection. BundleRefusal words the first reason against a bundle and
 * serves both printers.
 */
#include "tools/reporting/bundle_report.h"

#include <cstdio>
#include <optional>

#include "platform/extraction.h"
#include "platform/platform.h"
#include "bundle/program_role.h"
#include "tools/accepted_extraction.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/reporting/json_output.h"
#include "tools/reporting/printing.h"
#include "tools/reporting/program_report.h"
#include "tools/reporting/verdicts.h"

namespace qdb::tool {
namespace {

// An empty updater means that it was not examined; extractionError says why if extraction was
// tried and failed.
struct Inspection {
  BundleReport bundle;
  std::optional<ProgramReport> updater;  // once entry 0 extracted whole
  std::string extractionError;
  std::string authenticodeFirst;  // an unsigned bundle's certificate table (AuthenticodeFirst)

  // An unsigned bundle's updater is not extracted: 1 when the rest is sound.
  int exitCode() const {
    // A missing trailer alone does not make a bundle merely unsigned: the stub must also carry its
    // mark and a key, and no certificate table may be present.
    const bool unsigned_ = bundle.outcome == VerifyOutcome::NoTrailer && bundle.stubMarked &&
                           !bundle.fingerprint.empty() && authenticodeFirst.empty();
    // The payload must be sound in either case, so an unsigned bundle with a damaged payload gives
    // kExitInput, not 1.
    if ((!bundle.accepted() && !unsigned_) || bundle.payload != PayloadError::kNone) {
      return kExitInput;
    }
    if (unsigned_) return 1;
    // A signed bundle is only as good as its updater: an updater that was not examined, or that
    // ends with any code but kExitOk, 1 included, gives kExitInput.
    return updater && updater->exitCode() == kExitOk ? kExitOk : kExitInput;
  }
};

Inspection Inspect(const char* path, const std::string& head) {
  Inspection inspection;
  inspection.authenticodeFirst = AuthenticodeFirst(head);
  // Stays in scope until the updater has been examined, since ExamineProgram is given the path of
  // the extracted file as well as its bytes.
  AcceptedExtraction extracted(Platform::Default(), Extraction::Default());
  inspection.bundle = ExamineBundle(path, head, &extracted);
  inspection.extractionError = extracted.error();
  // Entry 0 is the updater. The count is tested before entries[0] is used, as a refused bundle may
  // have no entries at all.
  if (extracted.extracted() > 0) {
    const std::string updaterPath = extracted.PathOf(inspection.bundle.entries[0].name);
    std::string updater, error;
    // If the file cannot be read back, updater stays empty, and exitCode turns that into
    // kExitInput for an accepted bundle.
    if (ReadFileBytes(updaterPath.c_str(), updater, error)) {
      inspection.updater = ExamineProgram(updaterPath.c_str(), updater);
    }
  }
  return inspection;
}

const char* MethodName(uint8_t method) {
  // Every method other than kMethodDeflated shows as stored.
  return method == kMethodDeflated ? "deflated" : "stored";
}

void PrintText(const Inspection& inspection) {
  const BundleReport& bundle = inspection.bundle;
  Print(stdout, "bundle: %s stub and payload, %zu bytes\n", bundle.format.c_str(), bundle.size);
  if (bundle.fingerprint.empty()) {
    Print(stdout, "built-in key: none in the stub\n");
  } else {
    Print(stdout, "built-in key: SHA-256 %s\n", bundle.fingerprint.c_str());
  }
  if (bundle.trailer) {
    Print(stdout, "trailer: %s, signed length %u\n", KindName(bundle.trailer->kind),
                bundle.trailer->signedLength);
  } else {
    Print(stdout, "trailer: none (unsigned)\n");
  }
  Print(stdout, "entries:\n");
  for (const PayloadEntry& entry : bundle.entries) {
    Print(stdout, "  %-24s %-8s %10llu bytes", entry.name.c_str(), MethodName(entry.method),
                static_cast<unsigned long long>(entry.originalSize));
    // The size in the file is worth showing only for a deflated entry, where it can differ from
    // the original size.
    if (entry.method == kMethodDeflated) {
      Print(stdout, " (%llu in the file)", static_cast<unsigned long long>(entry.storedSize));
    }
    Print(stdout, "\n");
  }
  if (bundle.payload != PayloadError::kNone) {
    Print(stdout, "payload: refused: %s\n", PayloadErrorText(bundle.payload));
  }
  // The order of the branches decides which reason is shown. A missing stub mark comes before
  // anything about the trailer, and a certificate table before the advice to sign. That advice
  // needs a sound payload; an unsigned bundle with a damaged one falls through to the last branch.
  if (bundle.accepted()) {
    Print(stdout, "bundle: valid (the stub accepts its own file and extracts it)\n");
  } else if (!bundle.stubMarked) {
    Print(stdout, "bundle: refused: %s\n", BundleRefusal(bundle));
  } else if (!bundle.trailer && !inspection.authenticodeFirst.empty()) {
    Print(stdout, "bundle: refused: the file carries %s\n", inspection.authenticodeFirst);
  } else if (!bundle.trailer && bundle.payload == PayloadError::kNone) {
    Print(stdout, "bundle: not signed yet (the stub would end with 2): sign it with\n"
                "        qdbtool sign --kind binary\n");
  } else {
    Print(stdout, "bundle: refused: %s (the stub would end with 2)\n", BundleRefusal(bundle).c_str());
  }
  // entries[0] exists whenever updater is set, because Inspect sets it only after extracting that
  // entry. An extraction error is shown ahead of the general note, being the more exact reason.
  if (inspection.updater) {
    Print(stdout, "updater (entry %s):\n", bundle.entries[0].name.c_str());
    PrintProgramReport(*inspection.updater, "  ");
  } else if (!inspection.extractionError.empty()) {
    Print(stdout, "updater: not examined: %s\n", inspection.extractionError.c_str());
  } else if (!bundle.accepted()) {
    Print(stdout, "updater: not examined: a bundle's entries are extracted only once its stub "
                  "would accept it\n");
  }
}

void PrintObject(const char* path, const Inspection& inspection) {
  const BundleReport& bundle = inspection.bundle;
  nlohmann::json entries = nlohmann::json::array();
  for (const PayloadEntry& entry : bundle.entries) {
    entries.push_back({{"name", entry.name}, {"method", MethodName(entry.method)},
                       {"stored_size", entry.storedSize}, {"original_size", entry.originalSize}});
  }
  // Values that may be absent are wrapped in nlohmann::json on both sides of the conditional,
  // which needs one common type; they come out as null rather than being left out.
  nlohmann::json object = {
      {"exit_code", inspection.exitCode()},
      {"file", path},
      {"kind", "bundle"},
      {"format", bundle.format},
      {"size", bundle.size},
      {"built_in_key", bundle.fingerprint.empty() ? nlohmann::json(nullptr)
                                                  : nlohmann::json(bundle.fingerprint)},
      {"trailer", bundle.trailer ? nlohmann::json{{"kind", KindName(bundle.trailer->kind)},
                                                  {"signed_length", bundle.trailer->signedLength}}
                                 : nlohmann::json(nullptr)},
      {"entries", entries},
      {"payload", bundle.payload == PayloadError::kNone ? "valid"
                                                        : PayloadErrorText(bundle.payload)},
      {"self_check", bundle.accepted()                    ? std::string("valid")
                     : inspection.authenticodeFirst.empty() ? BundleRefusal(bundle)
                                                            : BundleRefusal(bundle) + "; the file carries " +
                                                                  inspection.authenticodeFirst},
      {"updater", inspection.updater
                      ? ProgramObject(bundle.entries[0].name.c_str(), *inspection.updater)
                      : nlohmann::json(nullptr)},
      {"accepts_itself", inspection.exitCode() == kExitOk}};
  PrintJson(object);
}

}  // namespace

// Gives the first fault in the order mark, key, signature, payload, or an empty string when there
// is none. A bundle with both a bad signature and a damaged payload is refused for the signature.
// Certificate tables are not considered here; the printers add them.
std::string BundleRefusal(const BundleReport& bundle) {
  if (!bundle.stubMarked) {
    return std::string("the program in front of the payload is ") + kNoStubMark;
  }
  if (bundle.fingerprint.empty()) return "no built-in key in the stub";
  if (bundle.outcome != VerifyOutcome::Valid) return RefusalFor(bundle.outcome).reason;
  return bundle.payload == PayloadError::kNone ? "" : PayloadErrorText(bundle.payload);
}

// The code returned is the one PrintObject writes as exit_code, as both come from the same
// inspection.
int ReportBundle(const char* path, const std::string& head, bool json) {
  const Inspection inspection = Inspect(path, head);
  if (json) PrintObject(path, inspection);
  else PrintText(inspection);
  return inspection.exitCode();
}

}  // namespace qdb::tool
