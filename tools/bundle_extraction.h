// A bundle's entries extracted, as its stub extracts them, into a new
// private folder under the user's temporary folder: qdbtool's inspect and
// check read the exact files users get. The folder goes with this object.
#pragma once

#include <string>

#include "platform/platform.h"
#include "tools/bundle_file.h"

namespace qdb::tool {

class ExtractedBundle : public EntryReceiver, private EntrySink {
 public:
  explicit ExtractedBundle(Platform& platform) : platform_(platform) {}
  ~ExtractedBundle() override;
  ExtractedBundle(const ExtractedBundle&) = delete;
  ExtractedBundle& operator=(const ExtractedBundle&) = delete;

  // Makes the folder; false with `error` saying why.
  bool Create(std::string& error);
  const std::string& folder() const { return folder_; }
  // The entries written whole so far.
  size_t extracted() const { return extracted_; }
  std::string PathOf(const std::string& name) const;

  EntrySink* Begin(const PayloadEntry& entry) override;
  bool End() override;

 private:
  bool Write(const uint8_t* data, uint32_t size) override;  // into the entry's file

  Platform& platform_;
  std::string folder_;
  FolderHold hold_ = 0;
  bool created_ = false;
  int fd_ = -1;
  size_t extracted_ = 0;
};

}  // namespace qdb::tool
