/*
 * Writes a bundle's entries as files, one at a time, into a folder with a random name. Create must
 * succeed first; then each entry goes through Begin, any number of Writes and End, with fd_
 * holding the open file in between. The destructor closes a file left open midway and removes the
 * folder if it was made.
 */
#include "tools/bundle_extraction.h"

#include <cerrno>
#include <cstring>

namespace qdb::tool {
namespace {

// As the stub names its folders: one left behind is removed at the next start of a stub.
constexpr char kFolderPrefix[] = "qdb-sfx-";

std::string HexText(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) text += {kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
  return text;
}

}  // namespace

ExtractedBundle::~ExtractedBundle() {
  if (fd_ != -1) platform_.CloseFile(fd_);
  if (created_) platform_.RemoveFolder(folder_.c_str(), hold_);
}

bool ExtractedBundle::Create(std::string& error) {
  std::string temporary;
  if (const uint32_t status = platform_.TemporaryFolder(temporary)) {
    error = "no temporary folder (status " + std::to_string(status) + ")";
    return false;
  }
  // A fresh random name each time, never one that exists.
  uint32_t status = kStatusAlreadyExists;
  // The starting status lets the first pass run, and only a name already taken leads to another.
  // After 16 such names the status is still "already exists" and is reported as the error.
  for (int attempt = 0; status == kStatusAlreadyExists && attempt < 16; ++attempt) {
    uint8_t random[8];
    if ((status = platform_.RandomBytes(random, sizeof random)) != 0) break;
    folder_ = temporary + "/" + kFolderPrefix + HexText(random, sizeof random);
    status = platform_.CreatePrivateFolder(folder_.c_str(), &hold_);
  }
  if (status != 0) {
    error = "cannot make a private folder in " + temporary + " (status " +
            std::to_string(status) + ")";
    return false;
  }
  created_ = true;
  return true;
}

std::string ExtractedBundle::PathOf(const std::string& name) const {
  return folder_ + "/" + name;
}

EntrySink* ExtractedBundle::Begin(const PayloadEntry& entry) {
  fd_ = platform_.CreatePrivateFile(PathOf(entry.name).c_str());
  return fd_ == -1 ? nullptr : this;
}

bool ExtractedBundle::End() {
  const int fd = fd_;
  // Cleared before closing, so that the destructor does not close the same descriptor again when
  // the close fails.
  fd_ = -1;
  if (platform_.CloseFile(fd) != 0) return false;
  ++extracted_;
  return true;
}

bool ExtractedBundle::Write(const uint8_t* data, uint32_t size) {
  while (size > 0) {
    const int written = platform_.WriteFile(fd_, data, size);
    // A short write is continued from where it stopped; zero counts as failure, since it would
    // otherwise loop forever.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<uint32_t>(written);
  }
  return true;
}

}  // namespace qdb::tool
