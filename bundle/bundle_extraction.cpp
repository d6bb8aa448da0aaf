/*
 * Create makes the private folder first, then Begin opens a file there for each entry and End
 * closes it, so one file at most is open at a time.
 */
#include "bundle/bundle_extraction.h"

#include <string>

namespace qdb {

bool ExtractedBundle::Create(std::string& error) {
  std::string temporary;
  if (const uint32_t status = extraction_.TemporaryFolder(temporary, std::string::npos)) {
    error = "no temporary folder (status " + std::to_string(status) + ")";
    return false;
  }
  if (const uint32_t status = folder_.Create(temporary)) {
    error = "cannot make a private folder in " + temporary + " (status " +
            std::to_string(status) + ")";
    return false;
  }
  return true;
}

std::string ExtractedBundle::PathOf(const std::string& name) const {
  return folder_.PathOf(name);
}

EntrySink* ExtractedBundle::Begin(const PayloadEntry& entry) {
  // emplace destroys a file left from an entry that never reached End, closing it first.
  file_.emplace(platform_, folder_, entry.name);
  return file_->created() ? &*file_ : nullptr;
}

bool ExtractedBundle::End() {
  const bool closed = file_->Close();
  file_.reset();
  // A file whose close reports an error is not counted as extracted.
  if (closed) ++extracted_;
  return closed;
}

}  // namespace qdb
