/*
 * Reads files through a FileStream, and writes them to a temporary file that is then renamed over
 * its target. Whole-file reads share ReadUpTo and its byte limit, while ReadFileHead stops at a
 * fixed size. For output, a producer fills an ostream whose DescriptorBuffer hands its bytes to
 * WriteAll, and only a flushed and closed temporary file is moved into place. Failures travel as
 * errno values, which have to be taken before a later call overwrites them.
 */
#include "tools/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <streambuf>
#include <vector>

#include "platform/file_creation.h"
#include "platform/platform.h"
#include "stream/byte_stream.h"
#include "tools/exit_codes.h"
#include "platform/console.h"
#include "platform/file_identity.h"
#include "platform/file_mode.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

// Signed lengths and offsets are 32-bit: nothing larger can be signed or read.
constexpr uint64_t kLargestFile = UINT32_MAX;

// Writes all of `bytes` to `fd`; false with errno set.
bool WriteAll(Platform& platform, int fd, std::string_view bytes) {
  // A short write is continued from where it stopped: if 1000 of 4096 bytes are taken, the next
  // call offers the remaining 3096.
  for (size_t done = 0; done < bytes.size();) {
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(bytes.size() - done, 1u << 20));
    const int result = platform.WriteFile(fd, bytes.data() + done, count);
    // Zero counts as failure too, or a descriptor that accepts nothing would keep the loop running
    // forever.
    if (result <= 0) return false;
    done += static_cast<size_t>(result);
  }
  return true;
}

// A stream's bytes written to a descriptor a buffer at a time.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer(Platform& platform, int fd) : platform_(platform), fd_(fd), buffer_(1 << 16) {
    // The whole buffer is the put area, so overflow runs only once 65536 bytes are pending.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

 protected:
  // Empties the buffer first, so the sputc that follows finds room and cannot come back here.
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // Resetting the put area does not erase the bytes, so `pending` stays valid for the write. After
  // a failure they are not offered again.
  int sync() override {
    const std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    written_ += static_cast<off_type>(pending.size());
    return WriteAll(platform_, fd_, pending) ? 0 : -1;
  }
  // Only where it stands: tellp.
  pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode) override {
    if (offset != 0 || from != std::ios_base::cur) return pos_type(off_type(-1));
    // Bytes handed on plus bytes still pending: after one full buffer and 10 more characters,
    // tellp gives 65546.
    return pos_type(written_ + (pptr() - pbase()));
  }

 private:
  Platform& platform_;
  int fd_;
  std::vector<char> buffer_;
  off_type written_ = 0;
};

// Reads to the end rather than trust the size: a folder or a pipe has
// none. Stops once the file holds more than `limit` bytes.
bool ReadUpTo(const char* path, uint64_t limit, std::string& contents, std::string& error,
              bool& tooLarge) {
  // Tells the two kinds of failure apart: when it ends up true, `error` is left untouched and the
  // caller words the message.
  tooLarge = false;
  FileStream stream(Platform::Default());
  if (!stream.Open(path)) {
    error = FileFailure("read", path, errno);
    return false;
  }
  contents.clear();
  uint8_t chunk[65536];
  // The append is the loop's step, so a chunk joins `contents` only after passing the limit check
  // below.
  for (uint32_t got = 0;; contents.append(reinterpret_cast<char*>(chunk), got)) {
    if (!stream.Read(chunk, sizeof chunk, &got)) {
      error = FileFailure("read", path, errno);
      return false;
    }
    if (got == 0) return true;
    // A file of exactly `limit` bytes passes. With a limit of 65536, one byte more makes the sum
    // 65537 and stops the read.
    if (contents.size() + got > limit) {
      tooLarge = true;
      return false;
    }
  }
}

}  // namespace

// A folder where a file is wanted is said as such on every system (Windows
// says "Permission denied").
std::string FileFailure(const char* verb, const char* path, int error) {
  // `error` is passed by value, so the IsFolder check cannot disturb the errno the caller saw.
  return std::string("cannot ") + verb + " " + path + ": " +
         (IsFolder(path) ? "is a folder" : std::strerror(error));
}

bool ReadFileBytes(const char* path, std::string& contents, std::string& error) {
  bool tooLarge;
  if (ReadUpTo(path, kLargestFile, contents, error, tooLarge)) return true;
  if (tooLarge) error = FileFailure("read", path, EFBIG);
  return false;
}

bool ReadFileHead(const char* path, std::string& head, std::string& error) {
  FileStream stream(Platform::Default());
  if (!stream.Open(path)) {
    error = FileFailure("read", path, errno);
    return false;
  }
  head.assign(kFileHeadSize, '\0');
  size_t got = 0;
  // `read` starts at 1 only to enter the loop. A 300-byte file gives 300, then 0, which ends it,
  // and the resize below drops the unused zero bytes.
  for (uint32_t read = 1; read > 0 && got < head.size(); got += read) {
    if (!stream.Read(reinterpret_cast<uint8_t*>(head.data()) + got,
                     static_cast<uint32_t>(head.size() - got), &read)) {
      error = FileFailure("read", path, errno);
      return false;
    }
  }
  head.resize(got);
  return true;
}

int ReadInputFile(const char* command, const char* path, const InputFile& kind,
                  std::string& contents) {
  std::string error;
  bool tooLarge;
  if (ReadUpTo(path, kind.limit, contents, error, tooLarge)) return kExitOk;
  if (tooLarge) {
    // Drops the chunks read before the limit was passed, so no partial file reaches the caller.
    contents.clear();
    PrintError(command, "%s: larger than %u bytes, the most a %s may hold", path, kind.limit, kind.role);
    return kExitInput;
  }
  PrintError(command, "%s", error.c_str());
  return kExitIo;
}

const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Missing: return "nothing";
    case FileKind::Regular: return "a file";
    case FileKind::Folder: return "a folder";
    case FileKind::Link: return "a symbolic link";
    case FileKind::Pipe: return "a FIFO";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    case FileKind::Other: break;
  }
  return "a special file";
}

int RefuseSpecialFile(const char* command, const char* path) {
  const FileKind kind = StatusOf(path, true).kind;
  // Missing files and folders pass, because the read that follows reports them with its own
  // message.
  if (kind == FileKind::Regular || kind == FileKind::Missing || kind == FileKind::Folder) {
    return kExitOk;
  }
  PrintError(command, "cannot read %s: is %s", path, FileKindText(kind));
  return kExitIo;
}

bool WriteFileAtomically(const char* path, const OutputProducer& produce, std::string& error,
                         WrittenAs as) {
  Platform& platform = Platform::Default();
  FileCreation& creation = FileCreation::Default();
  // Through a symbolic link the file it points to is replaced, not the link;
  // the temporary file lies beside that file, so the rename stays in its folder.
  const std::string target = LinkTarget(path);
  std::string temporary;
  int fd = -1;
  // Tries the suffixes .tmp0 to .tmp99, moving on only when the name is taken; another error would
  // recur for every name.
  for (int attempt = 0; fd == -1 && attempt < 100; ++attempt) {
    temporary = target + ".tmp" + std::to_string(attempt);
    fd = creation.CreateNewFile(temporary.c_str(), false);
    if (fd == -1 && errno != EEXIST) break;
  }
  if (fd == -1) {
    error = FileFailure("write", path, errno);
    return false;
  }
  // Registered once the file is ours, so an interrupt cannot delete a file that belongs to someone
  // else.
  RemoveOnInterrupt(temporary.c_str(), fd);
  DescriptorBuffer buffer(platform, fd);
  std::ostream out(&buffer);
  error.clear();
  const bool produced = produce(out, error);
  // A write that failed earlier leaves the stream bad, so it shows here even if the producer
  // ignored it.
  const bool written = produced && out.flush();
  // Saved now, since closing and removing the file may change errno.
  int reason = errno;
  bool placed = written;
  // Closed before the rename because Windows does not normally rename an open file. A close error
  // counts as a failed write, but does not replace an earlier reason.
  if (platform.CloseFile(fd) != 0 && placed) placed = false, reason = errno;
  if (placed && creation.ReplaceFile(temporary.c_str(), target.c_str()) != 0) {
    placed = false, reason = errno;
  }
  if (!placed) std::remove(temporary.c_str());
  // Comes after the rename or removal, so an interrupt until then still clears the temporary file
  // away.
  ForgetOnInterrupt();
  if (!placed) {
    // A message set by the producer wins over the system's reason.
    if (error.empty()) error = FileFailure("write", path, reason);
    return false;
  }
  // After the replacement, which keeps a replaced file's permissions.
  if (as == WrittenAs::Program && !MarkExecutable(target.c_str())) {
    error = std::string("cannot make ") + path + " executable: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteFileAtomically(const char* path, std::string_view bytes, std::string& error,
                         WrittenAs as) {
  return WriteFileAtomically(
      path,
      [bytes](std::ostream& out, std::string&) {
        // Sets no message of its own, so a failed write is reported with the system's reason.
        // `bytes` need only live until the call returns.
        return static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
      },
      error, as);
}

}  // namespace qdb::tool
