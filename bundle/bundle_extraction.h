// A bundle's entries extracted, as its stub extracts them, into a new
// private folder under the user's temporary folder: qdbtool's inspect and
// check read the exact files users get, under the names the stub gives them.
// The folder goes with this object.
#pragma once

#include <optional>
#include <string>

#include "bundle/extraction_folder.h"
#include "platform/extraction.h"
#include "platform/platform.h"
#include "bundle/bundle_file.h"

namespace qdb {

class ExtractedBundle : public EntryReceiver {
 public:
  ExtractedBundle(Platform& platform, Extraction& extraction)
      : platform_(platform), extraction_(extraction), folder_(extraction) {}
  ExtractedBundle(const ExtractedBundle&) = delete;
  ExtractedBundle& operator=(const ExtractedBundle&) = delete;

  // Makes the folder; false with `error` saying why.
  bool Create(std::string& error);
  const std::string& folder() const { return folder_.path(); }
  // The entries written whole so far.
  size_t extracted() const { return extracted_; }
  std::string PathOf(const std::string& name) const;

  EntrySink* Begin(const PayloadEntry& entry) override;
  bool End() override;

 private:
  Platform& platform_;
  Extraction& extraction_;
  ExtractionFolder folder_;
  std::optional<ExtractedFile> file_;  // the entry being written; goes before its folder
  size_t extracted_ = 0;
};

}  // namespace qdb
