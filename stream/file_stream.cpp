// FileStream: a file read through the platform's read-only descriptor calls.
#include <cerrno>
#include <cstring>

#include "stream/byte_stream.h"
#include "platform/content_buffer.h"
#include "platform/platform.h"

namespace qdb {

FileStream::FileStream(Platform& platform) : platform_(platform) {}

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const char* path) {
  return isOpen_ ? InvalidHandle() : Adopt(platform_.OpenReadOnly(path));
}

bool FileStream::Adopt(int fd) {
  if (isOpen_) return InvalidHandle();
  if (fd == -1) {
    lastError_ = SystemErrorFromErrno(errno);
    return false;
  }
  fd_ = fd;
  isOpen_ = true;
  size = static_cast<uint32_t>(platform_.SeekFile(fd_, 0, 2));
  position = static_cast<uint32_t>(platform_.SeekFile(fd_, 0, 0));
  return true;
}

bool FileStream::Read(uint8_t* dst, uint32_t count, uint32_t* bytesRead) {
  return isOpen_ ? Transferred(platform_.ReadFile(fd_, dst, count), bytesRead)
                 : InvalidHandle();
}

bool FileStream::Write(const uint8_t* src, uint32_t count,
                       uint32_t* bytesWritten) {
  if (!isOpen_) return InvalidHandle();
  if (!Transferred(platform_.WriteFile(fd_, src, count), bytesWritten)) return false;
  sizeStale_ = true;
  return true;
}

// Use while closed, or Open while open.
bool FileStream::InvalidHandle() {
  lastError_ = kStatusInvalidHandle;
  return false;
}

// The runtime's result of a read or write: passed on as the count (-1
// included), and on success the position follows the descriptor.
bool FileStream::Transferred(int result, uint32_t* count) {
  if (count != nullptr) *count = static_cast<uint32_t>(result);
  if (result == -1) {
    lastError_ = SystemErrorFromErrno(errno);
    return false;
  }
  position = static_cast<uint32_t>(platform_.SeekFile(fd_, 0, 1));
  return true;
}

uint8_t* FileStream::GetBlock(uint32_t count) {
  uint8_t* block = AllocateContentBuffer(count).release();
  if (block == nullptr) return nullptr;
  // Bytes past the end of the file read as zero.
  uint32_t got = 0;
  if (!Read(block, count, &got)) got = 0;
  std::memset(block + got, 0, count - got);
  return block;
}

void FileStream::ReleaseBlock(uint8_t* block) { ContentBufferFree()(block); }

uint32_t FileStream::Seek(int32_t offset, SeekOrigin origin) {
  position = static_cast<uint32_t>(
      platform_.SeekFile(fd_, offset, static_cast<int>(origin)));
  return position;
}

void FileStream::Close() {
  if (fd_ != -1) platform_.CloseFile(fd_);
  sizeStale_ = false;
  fd_ = -1;
  isOpen_ = false;
}

uint32_t FileStream::GetSize() {
  if (sizeStale_) {
    size = static_cast<uint32_t>(platform_.SeekFile(fd_, 0, 2));
    platform_.SeekFile(fd_, static_cast<int32_t>(position), 0);
    sizeStale_ = false;
  }
  return size;
}

}  // namespace qdb
