// The whole run in-process over the fake platform: the program's own file is
// the real signed updater of this build, the package a real file.
#include "updater/update_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "updater/product_discovery.h"
#include "updater/setup_interface.h"
#include "package/package_writer.h"
#include "platform/fake_platform.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// Builds a small installed product in the fake platform and a package in a temporary folder, then
// checks the exit code, the message box and the handles left over. The fixture supplies the
// registry values, the profile entry and a library whose two entry points are the stub functions
// below. Each run gets the folder through its command line, so the package must be written before
// the run starts.
constexpr char kProgramFolder[] = "C:\\Zevra";
constexpr char kLibrary[] = "C:\\Zevra\\setup\\pkgrelay.dll";
constexpr char kSetupIni[] = "C:\\Zevra\\setup\\setup.ini";

// Reports success and writes the status that asks for the run to go on.
int32_t QDB_LIBRARY_CALL Continue(int32_t, const char*, int32_t, int32_t, uint32_t* status) {
  *status = kSetupStatusContinue;
  return 0;
}

// Leaves the status unwritten, so a caller sees whatever it stored there before the call.
int32_t QDB_LIBRARY_CALL Installed(int32_t, const char*, int32_t, int32_t, uint32_t*) {
  return 0;
}

class UpdateRunTest : public testing::Test {
 protected:
  void SetUp() override {
    // ctest runs each test in a process of its own, side by side: the name
    // is unique across processes, not just within one.
    storage_ = fs::temp_directory_path() /
               ("qdb-update-run-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(storage_);
    std::vector<uint8_t> container;
    // A failed assertion here ends SetUp and skips the test body, but TearDown still removes the
    // folder.
    ASSERT_TRUE(BuildPackageContainer(
        BuildDescriptionData({{PartType::Qdb, "daily", 0x031300}, {PartType::Setup, "s", 263}}),
        container));
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a run
    // reads a complete file.
    std::ofstream(storage_ / kPackageFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()),
               static_cast<std::streamsize>(container.size()));

    platform_.ownPath = QDB_SIGNED_UPDATER;
    platform_.SetRegistryString(kProductKey, kProgramFolderValue, kProgramFolder);
    platform_.SetRegistryDword(kProductKey, kSetupVersionValue, 263);
    // The installed version: daily-31201 appears in the message as 0312-01, and the package's
    // 0x031300 as 0313-00.
    platform_.SetProfileString(kSetupIni, "Parts", "part.qdb", "daily-31201");
    platform_.AddLibrary(kLibrary, {{kUpdatePackagesEntry, reinterpret_cast<void*>(&Continue)},
                                    {kUpdateFilesEntry, reinterpret_cast<void*>(&Installed)}});
  }
  void TearDown() override { fs::remove_all(storage_); }

  // A new RunState per call keeps one run's state out of the next. The quotes keep a folder name
  // with spaces in one piece.
  int Run(FakePlatform& platform, const std::string& options = "") {
    RunState state;
    return RunUpdate(platform, 0, (options + " /sfxstorage \"" + storage_.string() + "\"").c_str(),
                     state);
  }

  fs::path storage_;
  FakePlatform platform_;
};

TEST_F(UpdateRunTest, RunsTwiceInOneProcessWithTheSameOutcome) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    EXPECT_EQ(Run(platform_), kCompleted);
  }
  // Both runs share one platform, so its records add up: two boxes, two loads and two frees.
  ASSERT_EQ(platform_.messages.size(), 2u);
  for (const FakePlatform::Message& message : platform_.messages) {
    EXPECT_EQ(message.caption, "Message");
    EXPECT_EQ(message.text, "Database updated from 0312-01 to 0313-00.\n");
    EXPECT_EQ(message.style, kMessageIconInformation);
  }
  EXPECT_EQ(platform_.libraryLoads, 2);
  EXPECT_EQ(platform_.libraryFrees, 2);
  EXPECT_EQ(platform_.OpenRegistryKeys(), 0u);
}

TEST_F(UpdateRunTest, MissingTableTextsFallBackToTheResultNumber) {
  constexpr uint16_t kEnglish = 1033;
  platform_.SetStringBlock(9, kEnglish, {});   // captions
  platform_.SetStringBlock(17, kEnglish, {});  // bodies
  // The package's setup part is 263, so an installed 258 ends the run with an error.
  platform_.SetRegistryDword(kProductKey, kSetupVersionValue, 258);
  EXPECT_EQ(Run(platform_), kUnsupportedProgramVersion);
  ASSERT_EQ(platform_.messages.size(), 1u);
  EXPECT_EQ(platform_.messages[0].caption, "");
  EXPECT_EQ(platform_.messages[0].text, "Error: 0x00000009");
  EXPECT_EQ(platform_.messages[0].style, kMessageIconError);
}

// A platform whose library loader runs out of memory.
class OutOfMemoryPlatform : public FakePlatform {
 public:
  // Throws from inside the run, so RunUpdate itself has to turn the exception into an exit code.
  LibraryHandle LoadLibrary(const char*) override { throw std::bad_alloc(); }
};

TEST_F(UpdateRunTest, RunningOutOfMemoryEndsWithItsOwnMessage) {
  // No library is added here, because the override throws before any lookup.
  OutOfMemoryPlatform platform;
  platform.ownPath = platform_.ownPath;
  platform.SetRegistryString(kProductKey, kProgramFolderValue, kProgramFolder);
  platform.SetRegistryDword(kProductKey, kSetupVersionValue, 263);
  EXPECT_EQ(Run(platform, "/lang cze"), kOutOfMemory);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].caption, "Chyba");
  EXPECT_EQ(platform.messages[0].text, "Nedostatek paměti.");
}

}  // namespace
}  // namespace qdb
