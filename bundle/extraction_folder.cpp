/*
 * Creates a randomly named folder, fills it with files and removes it at the end of its owner's
 * life. ExtractionFolder::Create has to succeed before CreateFile or Run, which use the hold it
 * obtains. Each ExtractedFile owns one descriptor until Close or the destructor gives it up.
 */
#include "bundle/extraction_folder.h"

#include <utility>

namespace qdb {
namespace {

// Draws of a new name before giving up; a clash of 64 random bits means
// something else is at work.
constexpr int kNameAttempts = 16;
constexpr uint32_t kNameRandomBytes = 8;
// sizeof counts the terminating zero, hence the - 1: 8 prefix characters and 16 hex digits make
// 24.
static_assert(sizeof kPrivateFolderPrefix - 1 + 2 * kNameRandomBytes == kPrivateFolderNameLength);

}  // namespace

ExtractionFolder::~ExtractionFolder() {
  if (!path_.empty()) extraction_.RemoveFolder(path_.c_str(), hold_);
}

uint32_t ExtractionFolder::Create(const std::string& parent) {
  // Starting from this status lets the loop run once. Only a name clash leads to another draw; any
  // other failure is returned at once.
  uint32_t status = kStatusAlreadyExists;
  for (int attempt = 0; status == kStatusAlreadyExists && attempt < kNameAttempts; ++attempt) {
    uint8_t random[kNameRandomBytes];
    if ((status = extraction_.RandomBytes(random, sizeof random)) != 0) break;
    std::string path = parent;
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += kPrivateFolderPrefix;
    for (uint8_t byte : random) path += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
    status = extraction_.CreatePrivateFolder(path.c_str(), &hold_);
    if (status == 0) path_ = std::move(path);  // allocates nothing: the folder is never lost
  }
  return status;
}

int ExtractionFolder::CreateFile(const std::string& name) {
  return extraction_.CreatePrivateFile(hold_, path_.c_str(), name.c_str());
}

uint32_t ExtractionFolder::Run(const std::string& name, const std::vector<std::string>& arguments,
                               uint32_t* exitCode) {
  return extraction_.RunProgram(hold_, path_.c_str(), name.c_str(), arguments, exitCode);
}

ExtractedFile::~ExtractedFile() {
  if (fd_ != -1) platform_.CloseFile(fd_);
}

bool ExtractedFile::Write(const uint8_t* data, uint32_t size) {
  while (size > 0) {
    const int written = platform_.WriteFile(fd_, data, size);
    // A short write continues with the rest, but a result of zero is a failure, or the loop might
    // never end.
    if (written <= 0 || static_cast<uint32_t>(written) > size) return false;
    data += written;
    size -= static_cast<uint32_t>(written);
  }
  return true;
}

bool ExtractedFile::Close() {
  const int fd = fd_;
  // Cleared before the close, so the destructor does not close the same descriptor again even when
  // the close fails.
  fd_ = -1;
  return platform_.CloseFile(fd) == 0;
}

}  // namespace qdb
