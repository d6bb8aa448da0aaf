// Every allocation through operator new of a bundle's run fails in turn, one
// run per allocation, and each run must still end right: with "out of
// memory" or the bundle's own failure before the updater starts, or with the
// updater's exit code after it ran; never a crash, a leak, a descriptor or
// hold left open, or a folder left behind.
//
// This binary replaces the global operator new, so it is a program of its
// own. zlib's states and the content buffers take their memory from malloc,
// which the sanitizers own: their failures are not swept here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bundle/payload_format.h"
#include "bundle/self_extraction.h"
#include "updater/run_report.h"
#include "tests/support/test_bundle.h"
#include "tests/support/failing_allocation.h"
#include "platform/fake_platform.h"

namespace qdb {
namespace {

using namespace failing_allocation;

namespace fs = std::filesystem;

constexpr int kUpdaterExit = 5;

struct Outcome {
  int result;
  int updaterRuns;
  bool filesWhole;
};

Outcome CountedRun(const fs::path& root, FakePlatform& platform, uint64_t failing) {
  Outcome outcome{0, 0, false};
  platform.ownPath = (root / "bundle.exe").string();
  platform.temporaryFolder = (root / "temp").string();
  platform.program = [&outcome](const std::string&, const std::vector<std::string>& arguments) {
    inSystem = true;
    ++outcome.updaterRuns;
    std::map<std::string, std::string> files;
    for (const auto& file : fs::directory_iterator(Slashed(arguments.at(1)))) {
      files[file.path().filename()] = ReadText(file.path());
    }
    outcome.filesWhole = files == TestStorage();
    inSystem = false;
    return static_cast<uint32_t>(kUpdaterExit);
  };
  platform.systemWork = [](bool inside) { inSystem = inside; };
  Reset(failing);
  counting = true;
  outcome.result = RunBundle(platform, platform, 0, "/lang eng", kWindowsUpdaterName);
  counting = false;
  return outcome;
}

TEST(BundleAllocationSweep, EveryFailedAllocationEndsRight) {
  const fs::path root = fs::temp_directory_path() / ("qdb_sfx_allocation_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "temp");
  std::ofstream(root / "bundle.exe", std::ios::binary) << SignWithBuildKey(UnsignedTestBundle(root));

  FakePlatform clean;
  ASSERT_EQ(CountedRun(root, clean, 0).result, kUpdaterExit);
  const uint64_t count = counted;
  std::map<int, int> results;
  for (uint64_t nth = 1; nth <= count; ++nth) {
    SCOPED_TRACE("allocation #" + std::to_string(nth));
    FakePlatform platform;
    const Outcome outcome = CountedRun(root, platform, nth);
    ++results[outcome.result];
    if (outcome.result == kUpdaterExit) {
      EXPECT_EQ(outcome.updaterRuns, 1);
      EXPECT_TRUE(outcome.filesWhole);
    } else {
      EXPECT_TRUE(outcome.result == kArchiveDamaged || outcome.result == kOutOfMemory)
          << outcome.result;
      EXPECT_EQ(outcome.updaterRuns, 0);
      EXPECT_LE(platform.messages.size(), 1u);
    }
    EXPECT_EQ(platform.heldFolders, 0);
    EXPECT_EQ(platform.openFiles, 0);
    EXPECT_TRUE(fs::is_empty(root / "temp"));
  }
  EXPECT_GT(results[kOutOfMemory], 0);
  std::printf("%llu allocations failed in turn; results:", static_cast<unsigned long long>(count));
  for (const auto& [result, runs] : results) std::printf(" %d x%d", result, runs);
  std::printf("\n");
  fs::remove_all(root);
}

}  // namespace
}  // namespace qdb
