/*
 * Drives the setup call sequence against a fake library whose entry points are two functions
 * defined here. FakePlatform hands out their addresses, and they answer from one shared script
 * while recording each call as text. The tests then compare the report, the recorded calls, and
 * the number of library loads and frees. Because the script outlives a single case, it has to be
 * reset before each invocation.
 */
#include "updater/setup_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace qdb {
namespace {

constexpr char kLibrary[] = "C:\\Zevra\\setup\\pkgrelay.dll";

// One scripted answer of an entry point; `writes` false leaves the status.
struct Answer {
  int32_t result;
  bool writes;
  uint32_t status;
};

struct Script {
  Answer packages{0, false, 0};
  Answer files{0, false, 0};
  std::vector<std::string> calls;
};
// Global because the entry points are plain functions with no context argument through which a
// test could pass its script.
Script script;

// Folds the entry name and all arguments but the status pointer into one line, such as "files 0
// [/sfx] 1 2", so comparing the list checks the functions, their arguments and their order at
// once.
int32_t Reply(const char* entry, const Answer& answer, int32_t a1, const char* command,
              int32_t a3, int32_t a4, uint32_t* status) {
  script.calls.push_back(std::string(entry) + " " + std::to_string(a1) + " [" + command +
                         "] " + std::to_string(a3) + " " + std::to_string(a4));
  // When nothing is written, the status keeps whatever the caller put there, which lets a case
  // observe the starting value.
  if (answer.writes) *status = answer.status;
  return answer.result;
}

// The calling convention has to match SetupEntryPoint, because the function is called through a
// pointer cast to that type.
int32_t QDB_LIBRARY_CALL UpdatePackages(int32_t a1, const char* c, int32_t a3, int32_t a4,
                                        uint32_t* s) {
  return Reply("packages", script.packages, a1, c, a3, a4, s);
}

int32_t QDB_LIBRARY_CALL UpdateFiles(int32_t a1, const char* c, int32_t a3, int32_t a4,
                                     uint32_t* s) {
  return Reply("files", script.files, a1, c, a3, a4, s);
}

FakePlatform::EntryPoints BothEntryPoints() {
  return {{kUpdatePackagesEntry, reinterpret_cast<void*>(&UpdatePackages)},
          {kUpdateFilesEntry, reinterpret_cast<void*>(&UpdateFiles)}};
}

TEST(InvokeSetupInterface, OnlyContinueMakesTheSecondCallAndOnlyFiveWithBusyStatusIsBusy) {
  // A busy answer counts as kInstallerBusy only from the first call; from the second it becomes
  // kInstallFailed, since the first step has already run. In the last case the status stays
  // 0xFFFFFFFF, the default in RunReport, which is not the continue status, so no second call
  // follows.
  const struct {
    const char* name;
    Answer packages, files;
    UpdateResult result;
    bool second;
    int32_t setupReturn;
    uint32_t setupStatus;
  } cases[] = {
      {"installed", {0, true, kSetupStatusContinue}, {0, false, 0}, kCompleted, true, 0,
       kSetupStatusContinue},
      {"second call busy", {0, true, kSetupStatusContinue}, {5, true, kSetupStatusBusy},
       kInstallFailed, true, 5, kSetupStatusBusy},
      {"second call fails", {0, true, kSetupStatusContinue}, {1, true, 7}, kInstallFailed,
       true, 1, 7},
      {"busy", {5, true, kSetupStatusBusy}, {0, false, 0}, kInstallerBusy, false, 5,
       kSetupStatusBusy},
      {"already current", {0, true, 0x20000001}, {0, false, 0}, kCompleted, false, 0,
       0x20000001},
      {"5 without busy status", {5, true, kSetupStatusContinue}, {0, false, 0}, kCompleted,
       false, 5, kSetupStatusContinue},
      {"status not written", {0, false, 0}, {0, false, 0}, kCompleted, false, 0, 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.AddLibrary(kLibrary, BothEntryPoints());
    script = {c.packages, c.files, {}};
    RunReport report;
    // The blank in the folder name shows that the path reaches the command text without quotes.
    InvokeSetupInterface(platform, kLibrary, "C:\\Temp\\store folder", report);
    EXPECT_EQ(report.result, c.result);
    EXPECT_EQ(report.secondCallMade, c.second);
    EXPECT_EQ(report.setupReturn, c.setupReturn);
    EXPECT_EQ(report.setupStatus, c.setupStatus);
    // Stays 0 even when a call fails, as only a failed entry point lookup records an error here.
    EXPECT_EQ(report.setupError, 0u);
    std::vector<std::string> expected = {"packages 0 [/sfx /sfxstorage C:\\Temp\\store folder] 1 2"};
    if (c.second) expected.push_back("files 0 [/sfx] 1 2");
    EXPECT_EQ(script.calls, expected);
    EXPECT_EQ(platform.libraryLoads, platform.libraryFrees);
  }
}

TEST(InvokeSetupInterface, EmptyStorageFolderKeepsTheTrailingSpace) {
  FakePlatform platform;
  platform.AddLibrary(kLibrary, BothEntryPoints());
  script = {};
  RunReport report;
  InvokeSetupInterface(platform, kLibrary, "", report);
  // An assertion that ends the test, because indexing an empty list on the next line would be
  // undefined.
  ASSERT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(script.calls[0], "packages 0 [/sfx /sfxstorage ] 1 2");
}

TEST(InvokeSetupInterface, LibraryProblemsFailWithoutCalling) {
  // With only UpdatePackages present the first lookup succeeds, yet nothing may be called: both
  // lookups come before the first call. A library that does not load leaves setupError at 0, while
  // a missing entry point records the platform's last error.
  const struct {
    const char* name;
    bool present;
    FakePlatform::EntryPoints entries;
    uint32_t setupError;
  } cases[] = {
      {"no library", false, {}, 0},
      {"only UpdatePackages",
       true,
       {{kUpdatePackagesEntry, reinterpret_cast<void*>(&UpdatePackages)}},
       kStatusProcNotFound},
      {"only UpdateFilesEx",
       true,
       {{kUpdateFilesEntry, reinterpret_cast<void*>(&UpdateFiles)}},
       kStatusProcNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    if (c.present) platform.AddLibrary(kLibrary, c.entries);
    script = {};
    RunReport report;
    InvokeSetupInterface(platform, kLibrary, "C:\\store", report);
    EXPECT_EQ(report.result, kInstallFailed);
    // This and the status below are the defaults of RunReport, which shows that no answer was
    // recorded.
    EXPECT_EQ(report.setupReturn, 2);
    EXPECT_EQ(report.setupStatus, 0xFFFFFFFFu);
    EXPECT_EQ(report.setupError, c.setupError);
    EXPECT_TRUE(script.calls.empty());
    // A failed load does not count as a load, so there must be no matching free either.
    EXPECT_EQ(platform.libraryLoads, c.present ? 1 : 0);
    EXPECT_EQ(platform.libraryFrees, platform.libraryLoads);
  }
}

}  // namespace
}  // namespace qdb
