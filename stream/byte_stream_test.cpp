/*
 * Pins down how the two streams behave at their limits: short reads, the end of the data, use
 * while closed and a second Open. They differ on purpose in the expectations here, since a read at
 * the end fails on a MemoryStream but succeeds with a count of 0 on a FileStream. The memory tests
 * share a ten-byte fixture, the file tests write a temporary file each time, and the last test
 * checks the error codes that FileStream reports.
 */
#include "stream/byte_stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/platform.h"

namespace qdb {
namespace {

// The byte at offset i holds i + 1, so a value that was read tells where it came from and is never
// the 0 of a missing byte.
struct MemoryStreamTest : ::testing::Test {
  MemoryStreamTest() {
    for (int i = 0; i < 10; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    // EXPECT rather than ASSERT, which can't be used in a constructor because it returns from the
    // function.
    EXPECT_TRUE(stream.Open(bytes, 10));
  }
  uint8_t bytes[10];
  MemoryStream stream;
};

TEST_F(MemoryStreamTest, ReadUInt32IsLittleEndianAndZeroPastTheEnd) {
  EXPECT_EQ(stream.ReadUInt32(), 0x04030201u);
  stream.Seek(8, SeekOrigin::Begin);
  // Two bytes left: the missing ones read as zero and the walk reaches the end.
  EXPECT_EQ(stream.ReadUInt32(), 0x00000A09u);
  EXPECT_EQ(stream.position, 10u);
  EXPECT_EQ(stream.ReadByte(), 0);
}

TEST_F(MemoryStreamTest, ShortReadSucceedsAndReadAtTheEndFails) {
  uint8_t dst[5] = {};
  uint32_t n = 99;
  stream.Seek(8, SeekOrigin::Begin);
  EXPECT_TRUE(stream.Read(dst, 5, &n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(dst[0], 9);
  EXPECT_EQ(dst[1], 10);
  EXPECT_EQ(stream.position, 10u);

  n = 99;
  EXPECT_FALSE(stream.Read(dst, 5, &n));
  EXPECT_EQ(n, 99u) << "a failed read leaves the count alone";
  // At the end even a read of zero bytes fails.
  EXPECT_FALSE(stream.Read(dst, 0, nullptr));
}

TEST_F(MemoryStreamTest, GetBlockHandsOutSubRangesWithoutWrapping) {
  // The large values catch checks that wrap in 32 bits: 5 + 0xFFFFFFFC comes to 1, which would
  // seem to fit in ten bytes. At position 100 the difference 10 - 100 wraps to a huge remainder,
  // so the position must be checked as well, even for a count of 0. An empty block exactly at the
  // end is allowed and points one past the last byte.
  struct Case {
    uint32_t position;
    uint32_t count;
    bool expectBlock;
  } cases[] = {
      {0, 10, true},          {3, 7, true},         {3, 8, false},
      {10, 0, true},          {10, 1, false},       {0, 0xFFFFFFFFu, false},
      {5, 0xFFFFFFFCu, false}, {100, 0, false},     {0xFFFFFFF0u, 0x20, false},
  };
  for (const Case& c : cases) {
    // Set directly so that no case depends on where the one before it stopped.
    stream.position = c.position;
    uint8_t* block = stream.GetBlock(c.count);
    SCOPED_TRACE(::testing::Message() << "position " << c.position << " count " << c.count);
    if (c.expectBlock) {
      EXPECT_EQ(block, bytes + c.position);
      EXPECT_EQ(stream.position, c.position + c.count);
    } else {
      EXPECT_EQ(block, nullptr);
      EXPECT_EQ(stream.position, c.position);
    }
  }
}

TEST_F(MemoryStreamTest, SeekIsUnboundedAndReadsPastTheEndFail) {
  EXPECT_EQ(stream.Seek(100, SeekOrigin::Begin), 100u);
  uint8_t dst[1];
  EXPECT_FALSE(stream.Read(dst, 1, nullptr));
  EXPECT_EQ(stream.Seek(-95, SeekOrigin::Current), 5u);
  EXPECT_EQ(stream.Seek(-3, SeekOrigin::End), 7u);
  // An unknown origin ignores the offset and leaves the position at 7.
  EXPECT_EQ(stream.Seek(1, static_cast<SeekOrigin>(7)), 7u);
}

TEST_F(MemoryStreamTest, OpenRefusesAnOpenStreamAndANullBuffer) {
  uint8_t other[4] = {};
  stream.Seek(4, SeekOrigin::Begin);
  EXPECT_FALSE(stream.Open(other, 4));
  // The refused Open must not reset the walk through the first buffer.
  EXPECT_EQ(stream.position, 4u);
  EXPECT_EQ(stream.GetSize(), 10u);

  MemoryStream fresh;
  EXPECT_FALSE(fresh.Open(nullptr, 4));
  // An empty block tells the two states apart: nullptr while closed, the buffer's address once
  // open, even with a size of 0.
  EXPECT_EQ(fresh.GetBlock(0), nullptr) << "still closed";
  EXPECT_TRUE(fresh.Open(other, 0));
  EXPECT_EQ(fresh.GetBlock(0), other);
}

TEST_F(MemoryStreamTest, WriteStaysInsideTheBuffer) {
  const uint8_t src[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  uint32_t n = 0;
  stream.Seek(8, SeekOrigin::Begin);
  EXPECT_TRUE(stream.Write(src, 4, &n));
  // Two of the four bytes fit, at offsets 8 and 9; the next write starts at the end and fails.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(bytes[9], 0xBB);
  EXPECT_FALSE(stream.Write(src, 1, &n));
}

TEST_F(MemoryStreamTest, CloseKeepsPositionAndSizeAndAllowsReopening) {
  stream.Seek(6, SeekOrigin::Begin);
  stream.Close();
  // Position 6 is still below size 10 after Close, so a loop bounded by those two would go on; it
  // is Read that reports the closed state.
  EXPECT_EQ(stream.position, 6u);
  EXPECT_EQ(stream.GetSize(), 10u);
  uint8_t dst[1];
  EXPECT_FALSE(stream.Read(dst, 1, nullptr));
  EXPECT_TRUE(stream.Open(bytes, 3));
  EXPECT_EQ(stream.position, 0u);
}

// A temporary file with the given bytes, removed at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char name[] = "/tmp/qdb_stream_XXXXXX";
    int fd = ::mkstemp(name);
    EXPECT_NE(fd, -1);
    EXPECT_EQ(::write(fd, contents.data(), contents.size()),
              static_cast<ssize_t>(contents.size()));
    ::close(fd);
    path_ = name;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

TEST(FileStreamTest, OpenMeasuresTheFileAndRefusesASecondOpen) {
  TempFile file("0123456789");
  TempFile other("abc");
  FileStream stream(Platform::Default());
  ASSERT_TRUE(stream.Open(file.path()));
  EXPECT_EQ(stream.GetSize(), 10u);
  EXPECT_EQ(stream.position, 0u);

  EXPECT_FALSE(stream.Open(other.path()));
  // 6 is the invalid handle code, set without the second path being opened.
  EXPECT_EQ(stream.lastError(), 6u);
  EXPECT_EQ(stream.GetSize(), 10u) << "the first file stays open";
  EXPECT_EQ(stream.ReadByte(), '0');
}

TEST(FileStreamTest, MissingFileAndUseWhileClosed) {
  FileStream stream(Platform::Default());
  EXPECT_FALSE(stream.Open("/nonexistent/qdb/file.qdu"));
  // Here the code comes from errno: ENOENT maps to 2. The calls below fail before they reach the
  // platform.
  EXPECT_EQ(stream.lastError(), 2u);

  uint8_t byte = 0;
  EXPECT_FALSE(stream.Read(&byte, 1, nullptr));
  EXPECT_EQ(stream.lastError(), 6u);
  EXPECT_FALSE(stream.Write(&byte, 1, nullptr));
  EXPECT_EQ(stream.lastError(), 6u);
}

TEST(FileStreamTest, ReadAtTheEndSucceedsWithNothing) {
  TempFile file("0123456789");
  FileStream stream(Platform::Default());
  ASSERT_TRUE(stream.Open(file.path()));
  uint8_t dst[16];
  uint32_t n = 0;
  EXPECT_TRUE(stream.Read(dst, 16, &n));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(stream.position, 10u);
  // Success with a count of 0 is how the end of a file shows, so callers have to look at the
  // count. ReadByte ignores it and returns its initial 0.
  EXPECT_TRUE(stream.Read(dst, 16, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(stream.ReadByte(), 0);
}

TEST(FileStreamTest, GetBlockZeroFillsPastTheEnd) {
  TempFile file("0123456789");
  FileStream stream(Platform::Default());
  ASSERT_TRUE(stream.Open(file.path()));
  stream.Seek(4, SeekOrigin::Begin);
  uint8_t* block = stream.GetBlock(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "456789");
  for (int i = 6; i < 16; ++i) EXPECT_EQ(block[i], 0) << i;
  stream.ReleaseBlock(block);
  stream.ReleaseBlock(nullptr);
  // Six bytes were read from offset 4, so the position is 10 and not 4 + 16: it follows the
  // descriptor, not the block's size.
  EXPECT_EQ(stream.position, 10u);
}

TEST(FileStreamTest, WriteOnAReadOnlyStreamFailsAsInvalidHandle) {
  TempFile file("0123456789");
  FileStream stream(Platform::Default());
  ASSERT_TRUE(stream.Open(file.path()));
  const uint8_t byte = 'x';
  uint32_t n = 0;
  // The descriptor is read-only, so the write fails with EBADF, which maps to the same code 6 as a
  // closed stream.
  EXPECT_FALSE(stream.Write(&byte, 1, &n));
  EXPECT_EQ(stream.lastError(), 6u);
  EXPECT_EQ(n, 0xFFFFFFFFu) << "the runtime's -1 comes through";
  EXPECT_EQ(stream.GetSize(), 10u);
  EXPECT_TRUE(stream.Write(&byte, 0, &n)) << "an empty write succeeds";
  EXPECT_EQ(n, 0u);
}

TEST(FileStreamTest, SeekReportsTheRuntimeResultAndCloseAllowsReopening) {
  TempFile file("0123456789");
  FileStream stream(Platform::Default());
  ASSERT_TRUE(stream.Open(file.path()));
  EXPECT_EQ(stream.Seek(-3, SeekOrigin::End), 7u);
  // Position 7 - 20 would be negative, so the seek fails and its -1 is returned as unsigned; the
  // stream's position takes that value too.
  EXPECT_EQ(stream.Seek(-20, SeekOrigin::Current), 0xFFFFFFFFu);
  stream.Close();
  // A second Close finds no descriptor and does nothing.
  stream.Close();
  ASSERT_TRUE(stream.Open(file.path()));
  EXPECT_EQ(stream.ReadByte(), '0');
}

TEST(SystemErrorTest, MapsErrnoNamesToWindowsCodes) {
  // The last three entries, EISDIR, 0 and -1, share the code 120.
  const struct {
    int error;
    uint32_t code;
  } cases[] = {
      {ENOENT, 2},  {E2BIG, 10},    {ENOEXEC, 11},   {EBADF, 6},
      {ECHILD, 128}, {EAGAIN, 89},  {ENOMEM, 8},     {EACCES, 5},
      {EEXIST, 183}, {EXDEV, 17},   {ENODEV, 15},    {ENOTDIR, 3},
      {EINVAL, 87},  {EMFILE, 4},   {ENOSPC, 112},   {EPIPE, 109},
      {ENOTEMPTY, 145}, {EISDIR, 120}, {0, 120},     {-1, 120},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemErrorFromErrno(c.error), c.code) << c.error;
}

}  // namespace
}  // namespace qdb
