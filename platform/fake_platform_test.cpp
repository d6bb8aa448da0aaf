/*
 * Exercises FakePlatform through the calls that production code makes on a Platform, so that tests
 * relying on the fake can trust its answers. Each test builds its own fake, loads it with registry
 * values, profile strings, libraries, string blocks or faults, then makes the calls and checks
 * both the results and what the fake recorded. No state passes between tests.
 */
#include "platform/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qdb {
namespace {

int32_t Seven() { return 7; }

TEST(FakePlatformTest, RegistryRecordsWhatWasQueried) {
  FakePlatform fake;
  // Stored under one spelling and opened below in lower case with a trailing backslash: neither
  // difference may matter to the lookup.
  fake.SetRegistryString("Software\\Zevra", "Folder", "C:\\Zevra");
  fake.SetRegistryDword("Software\\Zevra", "SetupVersion", 0x103);
  RegistryKey key = 0;
  ASSERT_EQ(fake.OpenRegistryKey(RegistryRoot::LocalMachine, "software\\zevra\\", &key), 0u);
  uint32_t value = 0;
  // Goes in as the room in value, four bytes, which is just enough for a DWORD.
  uint32_t size = sizeof value;
  EXPECT_EQ(fake.QueryRegistryValue(key, "setupversion", reinterpret_cast<uint8_t*>(&value),
                                    &size),
            0u);
  EXPECT_EQ(value, 0x103u);
  EXPECT_EQ(fake.OpenRegistryKeys(), 1u);
  fake.CloseRegistryKey(key);
  EXPECT_EQ(fake.OpenRegistryKeys(), 0u);
  // The query above spelled the name in lower case, so the record is matched without regard to
  // case. Folder was set but not queried, and setting alone must not count.
  EXPECT_TRUE(fake.WasQueried("SetupVersion"));
  EXPECT_FALSE(fake.WasQueried("Folder"));
  EXPECT_EQ(fake.OpenRegistryKey(RegistryRoot::LocalMachine, "Software\\Other", &key),
            kStatusFileNotFound);
}

TEST(FakePlatformTest, ProfileMatchesAsTheIniReaderDoes) {
  FakePlatform fake;
  fake.SetProfileString("C:\\Zevra\\setup\\setup.ini", "Parts", "part.qdb", "abc-40301");
  char buffer[32];
  // Blanks around the section name and the case of both names are ignored. The result 9 is the
  // length of abc-40301 without its terminator.
  EXPECT_EQ(fake.ReadProfileString(" PARTS ", "Part.Qdb", "", buffer, sizeof buffer,
                                   "C:\\Zevra\\setup\\setup.ini"),
            9u);
  EXPECT_STREQ(buffer, "abc-40301");
  // Same section and key but another path, so the default is copied and its length, 1, returned.
  EXPECT_EQ(fake.ReadProfileString("Parts", "part.qdb", "d", buffer, sizeof buffer,
                                   "C:\\Other\\setup.ini"),
            1u);
  EXPECT_STREQ(buffer, "d");
}

TEST(FakePlatformTest, LibrariesCountLoadsAndFrees) {
  FakePlatform fake;
  fake.AddLibrary("C:\\setup\\pkgrelay.dll", {{"seven", reinterpret_cast<void*>(&Seven)}});
  EXPECT_EQ(fake.LoadLibrary("C:\\setup\\other.dll"), 0u);
  EXPECT_EQ(fake.LastError(), 126u);

  LibraryHandle library = fake.LoadLibrary("C:\\setup\\pkgrelay.dll");
  ASSERT_NE(library, 0u);
  auto seven = reinterpret_cast<int32_t (*)()>(fake.FindEntryPoint(library, "seven"));
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven(), 7);
  EXPECT_EQ(fake.FindEntryPoint(library, "eight"), nullptr);
  EXPECT_EQ(fake.LastError(), kStatusProcNotFound);
  fake.FreeLibrary(library);
  fake.FreeLibrary(library);  // a second free of the same handle is not counted
  // The failed load of other.dll is not counted either.
  EXPECT_EQ(fake.libraryLoads, 1);
  EXPECT_EQ(fake.libraryFrees, 1);
}

TEST(FakePlatformTest, StringBlocksAreTheEmbeddedOnesUnlessReplaced) {
  FakePlatform fake;
  ResourceBlock real = fake.FindStringBlock(0, 9, 0x0409);
  ASSERT_NE(real.data, nullptr);
  // An empty block hides the embedded one found above, which is how a test makes a string block
  // missing.
  fake.SetStringBlock(9, 0x0409, {});
  EXPECT_EQ(fake.FindStringBlock(0, 9, 0x0409).data, nullptr);
  fake.SetStringBlock(9, 0x0405, {0, 0});
  EXPECT_EQ(fake.FindStringBlock(0, 9, 0x0405).size, 2u);
}

TEST(FakePlatformTest, CapturesMessageBoxes) {
  FakePlatform fake;
  fake.ShowMessage("text", "caption", kMessageIconError);
  ASSERT_EQ(fake.messages.size(), 1u);
  EXPECT_EQ(fake.messages[0].text, "text");
  EXPECT_EQ(fake.messages[0].caption, "caption");
  EXPECT_EQ(fake.messages[0].style, kMessageIconError);
}

// A fault hits the nth call of its operation, or the nth of all calls.
TEST(FakePlatformTest, FaultHitsTheNthCallOnce) {
  struct Case {
    Fault fault;
    uint32_t failingQuery;  // 1 or 2, 0 for none
  };
  // Each fault gives the operation, which call of it fails, and the error. In the first row the
  // open is not counted, so query 2 returns 5. In the last no file is read, so the fault never
  // fires.
  const Case cases[] = {
      {{SeamCall::kQueryRegistryValue, 2, 5}, 2},
      {{SeamCall::kAny, 2, 5}, 1},  // the open is the first call
      {{SeamCall::kReadFile, 1, EIO}, 0},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.SetRegistryDword("Software\\Zevra", "SetupVersion", 263);
    fake.InjectFault(c.fault);
    RegistryKey key = 0;
    ASSERT_EQ(fake.OpenRegistryKey(RegistryRoot::LocalMachine, "Software\\Zevra", &key), 0u);
    // Going on to a third query shows that a fault is used up once it has hit.
    for (uint32_t query = 1; query <= 3; ++query) {
      uint32_t size = 0;
      EXPECT_EQ(fake.QueryRegistryValue(key, "SetupVersion", nullptr, &size),
                query == c.failingQuery ? 5u : 0u);
    }
    fake.CloseRegistryKey(key);
    // One open and three queries: failed calls are recorded too, the close is not.
    EXPECT_EQ(fake.calls.size(), 4u);
  }
}

TEST(FakePlatformTest, FailedFileCallsSetErrnoAndShortReadsHandOverHalf) {
  FakePlatform fake;
  fake.InjectFault({SeamCall::kOpenFile, 1, EACCES});
  EXPECT_EQ(fake.OpenReadOnly("/proc/self/exe"), -1);
  EXPECT_EQ(errno, EACCES);
  // The fault was spent on the first open, so the same path now opens, and only this success
  // counts in openFiles.
  const int fd = fake.OpenReadOnly("/proc/self/exe");
  ASSERT_NE(fd, -1);
  EXPECT_EQ(fake.openFiles, 1);
  uint8_t bytes[16];
  fake.InjectFault({SeamCall::kReadFile, 1, kShortRead});
  // Half of the 16 bytes asked for. Callers must cope with a short count that is not an error.
  EXPECT_EQ(fake.ReadFile(fd, bytes, sizeof bytes), 8);
  fake.InjectFault({SeamCall::kCloseFile, 1, EIO});
  EXPECT_EQ(fake.CloseFile(fd), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(fake.openFiles, 0);  // released all the same
}

}  // namespace
}  // namespace qdb
