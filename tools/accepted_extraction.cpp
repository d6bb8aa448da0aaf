/*
 * Passes entries on to a bundle made at the first Begin; Begin and Write fail once interrupted,
 * and Write and End rely on a successful Begin having set bundle_ and entry_.
 */
#include "tools/accepted_extraction.h"

namespace qdb::tool {

EntrySink* AcceptedExtraction::Begin(const PayloadEntry& entry) {
  if (!bundle_) {
    held_.emplace();
    bundle_.emplace(platform_, extraction_);
    if (!bundle_->Create(error_)) return nullptr;
  }
  if (HeldInterruption::Interrupted()) return nullptr;
  entry_ = bundle_->Begin(entry);
  return entry_ ? this : nullptr;
}

bool AcceptedExtraction::Write(const uint8_t* data, uint32_t size) {
  return !HeldInterruption::Interrupted() && entry_->Write(data, size);
}

bool AcceptedExtraction::End() { return bundle_->End(); }

}  // namespace qdb::tool
