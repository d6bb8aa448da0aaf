// A bundle's entries land in a fresh private folder under the user's
// temporary folder, one new file per entry: the stub runs the updater from
// there, and qdbtool's inspect and check read the same files users get.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/payload_reader.h"
#include "platform/extraction.h"
#include "platform/platform.h"

namespace qdb {

// The start of every private folder's name.
inline constexpr char kPrivateFolderPrefix[] = "qdb-sfx-";

// A private folder, removed with everything in it when this goes.
class ExtractionFolder {
 public:
  explicit ExtractionFolder(Extraction& extraction) : extraction_(extraction) {}
  ~ExtractionFolder();
  ExtractionFolder(const ExtractionFolder&) = delete;
  ExtractionFolder& operator=(const ExtractionFolder&) = delete;

  // Makes one under `parent` with a new random name, never an existing
  // folder, joined to `parent` with a backslash, as the updater joins its
  // paths: qdbtool names the very folder the stub passes. Returns 0, or
  // the status of the step that failed.
  uint32_t Create(const std::string& parent);
  // Empty until made.
  const std::string& path() const { return path_; }
  // `name`'s path in it.
  std::string PathOf(const std::string& name) const { return path_ + '\\' + name; }

  // Through the hold, never by a path looked up again: a new file `name`
  // in it (a descriptor, or -1 with errno set), and the program file
  // `name` run with `arguments` (Extraction::RunProgram).
  int CreateFile(const std::string& name);
  uint32_t Run(const std::string& name, const std::vector<std::string>& arguments,
               uint32_t* exitCode);

 private:
  Extraction& extraction_;
  std::string path_;
  FolderHold hold_ = 0;
};

// A new file of the folder receiving an entry's bytes, closed when this
// goes whatever happened meanwhile.
class ExtractedFile : public EntrySink {
 public:
  // The new file `name` of `folder`, written and closed through `platform`.
  ExtractedFile(Platform& platform, ExtractionFolder& folder, const std::string& name)
      : platform_(platform), fd_(folder.CreateFile(name)) {}
  ~ExtractedFile() override;
  ExtractedFile(const ExtractedFile&) = delete;
  ExtractedFile& operator=(const ExtractedFile&) = delete;

  bool created() const { return fd_ != -1; }
  bool Write(const uint8_t* data, uint32_t size) override;
  bool Close();

 private:
  Platform& platform_;
  int fd_;
};

}  // namespace qdb
