// Byte streams: the one abstraction every reader of structured data works
// against. MemoryStream walks a caller's buffer and hands out sub-ranges of it
// without copying; FileStream reads a file through the platform's read-only
// descriptor calls.
#pragma once

#include <cstdint>

namespace qdb {

class Platform;

enum class SeekOrigin : int32_t { Begin = 0, Current = 1, End = 2 };

class ByteStream {
 public:
  virtual ~ByteStream() = default;

  // A short read is a success; bytesRead (optional) receives the count.
  virtual bool Read(uint8_t* buffer, uint32_t count, uint32_t* bytesRead);
  virtual bool Write(const uint8_t* buffer, uint32_t count,
                     uint32_t* bytesWritten) = 0;
  // `count` bytes at the current position, or nullptr. Hand every block
  // back through ReleaseBlock.
  virtual uint8_t* GetBlock(uint32_t count) = 0;
  virtual void ReleaseBlock(uint8_t* block) = 0;
  // Returns the new position.
  virtual uint32_t Seek(int32_t offset, SeekOrigin origin) = 0;
  virtual void Close() = 0;
  virtual uint32_t GetSize();

  // One byte, or 0 when none can be read.
  uint8_t ReadByte();
  // Four bytes, least significant first.
  uint32_t ReadUInt32();

  // Readers bound their loops by position < GetSize().
  uint32_t position = 0;
  uint32_t size = 0;
};

class MemoryStream : public ByteStream {
 public:
  bool Open(uint8_t* data, uint32_t dataSize);

  bool Read(uint8_t* dst, uint32_t count, uint32_t* bytesRead) override;
  bool Write(const uint8_t* src, uint32_t count,
             uint32_t* bytesWritten) override;
  uint8_t* GetBlock(uint32_t count) override;
  void ReleaseBlock(uint8_t* block) override;
  uint32_t Seek(int32_t offset, SeekOrigin origin) override;
  void Close() override;

 private:
  bool isOpen_ = false;
  uint8_t* buffer_ = nullptr;  // the caller's; never freed or grown
};

class FileStream : public ByteStream {
 public:
  explicit FileStream(Platform& platform);
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  bool Open(const char* path);
  // A descriptor the platform opened some other way, closed by this
  // stream from now on; -1 (with errno set by that call) fails as Open
  // does. Use while closed.
  bool Adopt(int fd);

  bool Read(uint8_t* dst, uint32_t count, uint32_t* bytesRead) override;
  bool Write(const uint8_t* src, uint32_t count,
             uint32_t* bytesWritten) override;
  // A zero-filled heap block of `count` bytes holding what the file has
  // from the current position; nullptr when it cannot be allocated.
  uint8_t* GetBlock(uint32_t count) override;
  void ReleaseBlock(uint8_t* block) override;
  uint32_t Seek(int32_t offset, SeekOrigin origin) override;
  void Close() override;
  uint32_t GetSize() override;

  // Windows system error code of the most recent failure.
  uint32_t lastError() const { return lastError_; }

 private:
  bool InvalidHandle();
  bool Transferred(int result, uint32_t* count);

  Platform& platform_;
  bool isOpen_ = false;
  bool sizeStale_ = false;
  int fd_ = -1;
  uint32_t lastError_ = 0;
};

// The Windows system error code for a runtime errno value.
uint32_t SystemErrorFromErrno(int error);

}  // namespace qdb
