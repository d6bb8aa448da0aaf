// The bundle's run on the fake platform: a bundle signed with the build's
// key, the updater stood in for by a function that looks at what it was
// given, and the temporary folder checked after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bundle/extraction_folder.h"
#include "bundle/payload_format.h"
#include "bundle/self_extraction.h"
#include "updater/command_line.h"
#include "updater/limits.h"
#include "updater/run_report.h"
#include "tests/support/test_bundle.h"
#include "platform/fake_platform.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// What the stand-in updater saw.
struct UpdaterRun {
  int count = 0;
  std::string program;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;  // its folder's files
};

class SelfExtraction : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("qdb_sfx_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "temp");
    content_ = UnsignedTestBundle(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void Prepare(FakePlatform& platform, const std::string& bundle, uint32_t exitCode) {
    std::ofstream(root_ / "bundle.exe", std::ios::binary | std::ios::trunc) << bundle;
    platform.ownPath = (root_ / "bundle.exe").string();
    platform.temporaryFolder = (root_ / "temp").string();
    platform.program = [this, exitCode](const std::string& program,
                                        const std::vector<std::string>& arguments) {
      ++updater_.count;
      updater_.program = program;
      updater_.arguments = arguments;
      for (const auto& file : fs::directory_iterator(Slashed(arguments.at(1)))) {
        updater_.files[file.path().filename()] = ReadText(file.path());
      }
      return exitCode;
    };
  }

  int Run(FakePlatform& platform, const std::string& bundle, const char* commandLine,
          uint32_t exitCode = 0) {
    updater_ = {};
    Prepare(platform, bundle, exitCode);
    return RunBundle(platform, platform, 0, commandLine, kWindowsUpdaterName);
  }

  bool TemporaryFolderEmpty() const { return fs::is_empty(root_ / "temp"); }

  // A real folder whose path is `length` bytes long, named after `start`.
  std::string FolderOfLength(const std::string& start, size_t length) const {
    fs::path folder = root_ / start;
    folder += std::string(length - folder.string().size(), 'x');
    fs::create_directories(folder);
    return folder.string();
  }

  // The bundle's own failure, shown in English unless silent.
  void ExpectFailure(const FakePlatform& platform, bool shown) {
    EXPECT_EQ(updater_.count, 0);
    ASSERT_EQ(platform.messages.size(), shown ? 1u : 0u);
    if (!shown) return;
    EXPECT_EQ(platform.messages[0].text,
              "Extracting from the file archive failed. It's probably broken, download again, please.");
    EXPECT_EQ(platform.messages[0].style, kMessageIconError);
  }

  fs::path root_;
  std::string content_;
  UpdaterRun updater_;
};

// The updater's exit code comes back whatever it is; it gets its storage
// folder first, where every file lies whole, then the caller's arguments
// without the caller's storage folder: it reads the bundle's own and no
// other, even when the caller leaves an option without its value.
TEST_F(SelfExtraction, RunsTheUpdaterAndPassesOnItsExitCode) {
  const std::string bundle = SignWithBuildKey(content_);
  const struct {
    const char* commandLine;
    std::vector<std::string> passed;
  } lines[] = {
      {"", {}},
      {"/silent /lang cze", {"/silent", "/lang", "cze"}},
      {"/sfxstorage \"C:\\other folder\" -SILENT", {"-SILENT"}},
      {"/silent /lang", {"/silent", "/lang"}},
      {"/sfxstorage C:\\evil /lang", {"/lang"}},
      {"/sfxstorage", {}},
  };
  for (uint32_t exitCode : {0u, 1u, 2u, 4u, 6u, 7u, 8u, 9u, 0xC0000005u}) {
    for (const auto& line : lines) {
      SCOPED_TRACE(std::string(line.commandLine) + " -> " + std::to_string(exitCode));
      FakePlatform platform;
      EXPECT_EQ(static_cast<uint32_t>(Run(platform, bundle, line.commandLine, exitCode)), exitCode);
      ASSERT_EQ(updater_.count, 1);
      const std::string folder = updater_.arguments.at(1);
      EXPECT_EQ(Slashed(folder).parent_path(), root_ / "temp");
      EXPECT_TRUE(Slashed(folder).filename().string().starts_with(kPrivateFolderPrefix));
      EXPECT_EQ(Slashed(folder).filename().string().size(), 8u + 16u);
      EXPECT_EQ(updater_.program, folder + "\\qdbupdate.exe");
      std::vector<std::string> expected = {"/sfxstorage", folder};
      expected.insert(expected.end(), line.passed.begin(), line.passed.end());
      EXPECT_EQ(updater_.arguments, expected);
      RunState read;
      ParseCommandLine(JoinCommandLine(updater_.arguments).c_str(), read);
      EXPECT_EQ(read.storageFolder, folder);
      EXPECT_EQ(updater_.files, TestStorage());
      EXPECT_TRUE(platform.messages.empty());
      EXPECT_TRUE(TemporaryFolderEmpty());
      EXPECT_EQ(platform.heldFolders, 0);
      EXPECT_EQ(platform.openFiles, 0);
    }
  }
}

// The updater takes paths of at most 259 bytes, and Windows a command line
// of at most 32,766: a temporary folder too long for the longest entry's
// path gives way to its short form; where there is none, or an argument
// leaves no room, or the folder's path would not read back whole, the
// bundle fails before it extracts, in a box unless /silent.
TEST_F(SelfExtraction, WhatTheUpdaterCannotTakeFailsBeforeAnythingIsWritten) {
  const std::string bundle = SignWithBuildKey(content_);
  // "<temporary>\qdb-sfx-<16 hex digits>\prod-kx_pro.qdu" at 259 bytes.
  const size_t fitting = kMaxUpdaterPath - 26 - std::string("prod-kx_pro.qdu").size();
  const std::string temp = (root_ / "temp").string();
  const std::string fits = FolderOfLength("fits-", fitting);
  const std::string tooLong = FolderOfLength("long-", fitting + 1);
  const std::string longer = FolderOfLength("longer-", 250);
  const std::string split = FolderOfLength("a \"b", temp.size());
  const std::string longArgument(32700, 'x');
  const std::string roomyArgument(kMaxCommandLine - 400, 'x');
  const struct {
    std::string temporary, shortForm, commandLine;
    bool runs;
  } cases[] = {
      {fits, "", "", true},
      {tooLong, "", "", false},
      {tooLong, "", "/silent", false},
      {longer, temp, "", true},
      {temp, "", longArgument, false},
      {temp, "", "/silent " + longArgument, false},
      {temp, "", roomyArgument, true},
      {split, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.temporary.size()) + " " + c.temporary.substr(0, 60) + ", " +
                 c.commandLine.substr(0, 20) + "... (" + std::to_string(c.commandLine.size()) + ")");
    FakePlatform platform;
    platform.shortTemporaryFolder = c.shortForm;
    updater_ = {};
    Prepare(platform, bundle, 0);
    platform.temporaryFolder = c.temporary;
    const int result = RunBundle(platform, platform, 0, c.commandLine.c_str(), kWindowsUpdaterName);
    if (c.runs) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(updater_.count, 1);
      const std::string& used = c.shortForm.empty() ? c.temporary : c.shortForm;
      EXPECT_EQ(Slashed(updater_.arguments.at(1)).parent_path(), used);
      EXPECT_LE(updater_.arguments.at(1).size() + 1 + 15, kMaxUpdaterPath);
      EXPECT_LE(updater_.program.size() + 3 + JoinCommandLine(updater_.arguments).size(),
                kMaxCommandLine);
      EXPECT_EQ(updater_.files, TestStorage());
    } else {
      EXPECT_EQ(result, 2);
      ExpectFailure(platform, c.commandLine.find("/silent") == std::string::npos);
    }
    EXPECT_TRUE(fs::is_empty(c.temporary));
    EXPECT_EQ(platform.heldFolders, 0);
  }
}

// One byte changed anywhere, or the file cut short: refused before a byte
// is written, in the user's language, silently with /silent.
TEST_F(SelfExtraction, ADamagedBundleWritesNothing) {
  const std::string bundle = SignWithBuildKey(content_);
  std::vector<std::string> damaged = {bundle.substr(0, bundle.size() - 1),
                                      bundle.substr(0, bundle.size() / 2), content_};
  for (size_t at : {size_t{0}, size_t{500}, size_t{1000}, size_t{1010}, bundle.size() / 2,
                    content_.size() - 20, content_.size() + 10, bundle.size() - 1}) {
    std::string changed = bundle;
    changed[at] ^= 0x20;
    damaged.push_back(changed);
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    for (bool silent : {false, true}) {
      FakePlatform platform;
      EXPECT_EQ(Run(platform, damaged[i], silent ? "/silent" : ""), kArchiveDamaged);
      ExpectFailure(platform, !silent);
      EXPECT_TRUE(TemporaryFolderEmpty());
      EXPECT_TRUE(std::find(platform.calls.begin(), platform.calls.end(),
                            SeamCall::kCreatePrivateFolder) == platform.calls.end());
    }
  }
  FakePlatform czech;
  czech.userLanguage = 0x41B;  // Slovak reads the Czech table
  EXPECT_EQ(Run(czech, damaged[0], ""), kArchiveDamaged);
  ASSERT_EQ(czech.messages.size(), 1u);
  EXPECT_EQ(czech.messages[0].caption, "Chyba");
  FakePlatform english;
  english.userLanguage = 0x405;
  EXPECT_EQ(Run(english, damaged[0], "/lang eng"), kArchiveDamaged);
  ExpectFailure(english, true);
}

// Correctly signed, but made by someone else: names that leave the folder
// and data that does not inflate to its size are refused, and nothing is
// left anywhere.
TEST_F(SelfExtraction, AHostilePayloadInASignedBundleIsRefused) {
  const size_t name = content_.find("part.qdb");
  ASSERT_NE(name, std::string::npos);
  std::vector<std::string> hostile;
  for (const char* other : {"..\\..\\qd", "../../qd", "c:\\x.qdb", "NUL.qdb ", "part.qd."}) {
    std::string changed = content_;
    changed.replace(name, 8, other);
    hostile.push_back(changed);
  }
  std::string corrupt = content_;
  corrupt[name + 8 + 100] ^= 0x55;  // inside part.qdb's deflated data
  hostile.push_back(corrupt);
  for (size_t i = 0; i < hostile.size(); ++i) {
    SCOPED_TRACE(i);
    FakePlatform platform;
    EXPECT_EQ(Run(platform, SignWithBuildKey(hostile[i]), ""), kArchiveDamaged);
    ExpectFailure(platform, true);
    EXPECT_TRUE(TemporaryFolderEmpty());
    EXPECT_FALSE(fs::exists(root_.parent_path() / "qd"));
    EXPECT_EQ(platform.heldFolders, 0);
  }
}

// A folder that could not be removed goes at the next start; a folder name
// that exists is never reused.
TEST_F(SelfExtraction, LeftoversGoAtTheNextStartAndNamesAreNeverReused) {
  const std::string bundle = SignWithBuildKey(content_);
  FakePlatform first;
  first.InjectFault({SeamCall::kRemoveFolder, 1, 32});
  EXPECT_EQ(Run(first, bundle, "", 4), 4);
  EXPECT_FALSE(TemporaryFolderEmpty());

  // The fake's first draw names a folder no cleaner can empty: a stub of
  // ours makes no subfolders.
  FakePlatform next;
  fs::create_directories(root_ / "temp" / "other");
  const fs::path taken = root_ / "temp" / "qdb-sfx-0000000000000000";
  fs::create_directories(taken / "sub");
  EXPECT_EQ(Run(next, bundle, "", 0), 0);
  EXPECT_EQ(Slashed(updater_.arguments.at(1)), root_ / "temp" / "qdb-sfx-0101010101010101");
  std::vector<fs::path> left(fs::directory_iterator(root_ / "temp"), {});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{root_ / "temp" / "other", taken}));
}

// The bundle's file is replaced under its name after its first read, as a
// share serving other bytes to a later open, or a rename in Downloads,
// would replace it: the stub opened it once, and checks and extracts the
// bytes of that one open file.
class ReplacedBundlePlatform : public FakePlatform {
 public:
  int ReadFile(int fd, void* buffer, uint32_t count) override {
    const int read = FakePlatform::ReadFile(fd, buffer, count);
    if (!replacement.empty()) {
      const fs::path other = ownPath + ".other";
      std::ofstream(other, std::ios::binary) << replacement;
      fs::rename(other, ownPath);
      replacement.clear();
    }
    return read;
  }
  std::string replacement;
};

TEST_F(SelfExtraction, OneOpenFileFromTheCheckToTheLastByte) {
  std::string other = content_;
  const size_t name = other.find("part.qdb");
  ASSERT_NE(name, std::string::npos);
  other.replace(name, 8, "evil.qdb");
  ReplacedBundlePlatform platform;
  platform.replacement = SignWithBuildKey(other);
  EXPECT_EQ(Run(platform, SignWithBuildKey(content_), "", 0), 0);
  EXPECT_TRUE(platform.replacement.empty());
  EXPECT_EQ(updater_.files, TestStorage());
  EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), SeamCall::kOpenOwnFile), 1);
  EXPECT_EQ(std::count(platform.calls.begin(), platform.calls.end(), SeamCall::kOpenFile), 0);
  EXPECT_EQ(platform.openFiles, 0);
}

// Each seam call the run makes fails in turn, with each error it can give:
// the run either still succeeds or ends with 2 and its message, and leaves
// no folder behind (a failed removal leaves one, which the next run takes).
TEST_F(SelfExtraction, EverySeamFaultEndsRight) {
  const std::string bundle = SignWithBuildKey(content_);
  FakePlatform clean;
  ASSERT_EQ(Run(clean, bundle, "", 7), 7);
  const std::vector<SeamCall> calls = clean.calls;
  const std::set<SeamCall> alwaysFatal = {
      SeamCall::kOpenOwnFile, SeamCall::kTemporaryFolder,
      SeamCall::kRandomBytes, SeamCall::kCreatePrivateFile, SeamCall::kWriteFile,
      SeamCall::kRunProgram};
  int failures = 0;
  for (uint32_t nth = 1; nth <= calls.size(); ++nth) {
    const SeamCall call = calls[nth - 1];
    for (int error : FaultErrors(call)) {
      SCOPED_TRACE(std::string(SeamCallName(call)) + " #" + std::to_string(nth) + " error " +
                   std::to_string(error));
      FakePlatform platform;
      platform.InjectFault({SeamCall::kAny, nth, error});
      const int result = Run(platform, bundle, "", 7);
      if (result == kArchiveDamaged) {
        ++failures;
        ExpectFailure(platform, true);
      } else {
        EXPECT_EQ(result, 7);
        EXPECT_EQ(updater_.files, TestStorage());
      }
      if (alwaysFatal.count(call) != 0) {
        EXPECT_EQ(result, kArchiveDamaged);
      }
      if (call == SeamCall::kCreatePrivateFolder && error == kStatusAlreadyExists) {
        EXPECT_EQ(result, 7);  // a new name is drawn
      }
      EXPECT_EQ(platform.heldFolders, 0);
      EXPECT_EQ(platform.openFiles, 0);
      if (call == SeamCall::kRemoveFolder) {
        FakePlatform next;
        EXPECT_EQ(Run(next, bundle, "", 0), 0);
      }
      EXPECT_TRUE(TemporaryFolderEmpty());
    }
  }
  EXPECT_GT(failures, 0);
}

// Memory running out while extracting ends with 3 and its own message, and
// the folder goes all the same.
class OutOfMemoryPlatform : public FakePlatform {
 public:
  int WriteFile(int fd, const void* buffer, uint32_t count) override {
    if (++writes == 3) throw std::bad_alloc();
    return FakePlatform::WriteFile(fd, buffer, count);
  }
  int writes = 0;
};

TEST_F(SelfExtraction, RunningOutOfMemoryRemovesTheFolder) {
  OutOfMemoryPlatform platform;
  EXPECT_EQ(Run(platform, SignWithBuildKey(content_), "/lang cze"), kOutOfMemory);
  EXPECT_EQ(updater_.count, 0);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Nedostatek paměti.");
  EXPECT_TRUE(TemporaryFolderEmpty());
}

}  // namespace
}  // namespace qdb
