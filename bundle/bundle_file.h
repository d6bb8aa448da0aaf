// A bundle as qdbtool reads it: the stub's own check of the whole file, made
// as the stub makes it, and the payload's entries, read by the stub's reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bundle/payload_format.h"
#include "bundle/payload_reader.h"
#include "signature/file_verification.h"

namespace qdb {

// True for a program whose signed content (the whole file when it has no
// trailer yet) ends in a payload footer. `head` is the file's start, enough
// to hold its program headers; the rest is read from `path`.
bool IsBundleFile(const char* path, const std::string& head);

struct BundleReport {
  std::string format;       // the stub's, as ProgramFormat names it
  size_t size = 0;
  std::string fingerprint;  // of the key built into the stub; "" for none
  std::optional<SignatureFinding> trailer;
  VerifyOutcome outcome = VerifyOutcome::NoTrailer;  // the stub's check of its own file
  std::string updaterName;  // what entry 0 must be called
  std::vector<PayloadEntry> entries;
  PayloadError payload = PayloadError::kNone;  // the index, then each entry's data
  bool stubMarked = false;  // the program in front of the payload is a stub (CarriesStubMark)

  // The stub goes on to extract: it is one, its file is signed and the payload reads.
  bool accepted() const {
    return stubMarked && outcome == VerifyOutcome::Valid && payload == PayloadError::kNone;
  }
};

// Takes the entries of a bundle, one after another.
class EntryReceiver {
 public:
  virtual ~EntryReceiver() = default;
  // A sink for the entry's bytes, or null to stop the reading (kSinkFailed).
  virtual EntrySink* Begin(const PayloadEntry& entry) = 0;
  // After the entry's last byte; false stops the reading (kSinkFailed).
  virtual bool End() = 0;
};

// Reads the bundle at `path` (whose start is `head`, as for IsBundleFile) as
// the stub reads itself, every entry's data included, a piece at a time;
// `receiver`, when given, takes them once the stub's check of the whole file
// has passed, and only then.
BundleReport ExamineBundle(const char* path, const std::string& head,
                           EntryReceiver* receiver = nullptr);

}  // namespace qdb
