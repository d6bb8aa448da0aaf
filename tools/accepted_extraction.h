// A bundle's entries as inspect and check extract them: into a private
// folder under the user's temporary folder, made only when the first entry
// comes, which ExamineBundle hands over only once the stub would accept the
// file. Nothing is written for a file its stub refuses. The folder goes
// with this object; an interruption meanwhile stops the extraction at its
// next piece, and ends the program once the folder is gone.
#pragma once

#include <optional>
#include <string>

#include "bundle/bundle_extraction.h"
#include "bundle/bundle_file.h"
#include "platform/console.h"
#include "platform/extraction.h"
#include "platform/platform.h"

namespace qdb::tool {

class AcceptedExtraction : public EntryReceiver, private EntrySink {
 public:
  AcceptedExtraction(Platform& platform, Extraction& extraction)
      : platform_(platform), extraction_(extraction) {}

  // Empty when nothing was extracted.
  std::string folder() const { return bundle_ ? bundle_->folder() : ""; }
  // The entries written whole so far.
  size_t extracted() const { return bundle_ ? bundle_->extracted() : 0; }
  std::string PathOf(const std::string& name) const { return bundle_->PathOf(name); }
  // Why the folder could not be made; "" when it was, or was not needed.
  const std::string& error() const { return error_; }

  EntrySink* Begin(const PayloadEntry& entry) override;
  bool End() override;

 private:
  bool Write(const uint8_t* data, uint32_t size) override;

  Platform& platform_;
  Extraction& extraction_;
  std::optional<HeldInterruption> held_;  // goes after the folder
  std::optional<ExtractedBundle> bundle_;
  EntrySink* entry_ = nullptr;  // the file being written
  std::string error_;
};

}  // namespace qdb::tool
