// Every allocation through operator new of the representative runs fails in
// turn, one run per allocation, and each run must still end right: with
// "out of memory" or another defined failure, never a crash, a leak (the
// sanitizer build checks at exit) or a false success.
//
// This binary replaces the global operator new, so it is a program of its
// own. zlib's inflation state comes from it too. The file and inflated
// content buffers and Crypto++'s big numbers take their memory from malloc,
// which the sanitizers own: their failures are not swept here.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/update_scenarios.h"
#include "tests/support/failing_allocation.h"

namespace qdb {
namespace {

using namespace failing_allocation;

RunOutcome CountedRun(const ScenarioFiles& files, const Scenario& scenario,
                      FakePlatform& platform, uint64_t failing) {
  files.Arrange(platform, scenario.situation);
  platform.systemWork = [](bool inside) { inSystem = inside; };
  Reset(failing);
  return files.Run(platform, scenario, [](bool on) { counting = on; });
}

TEST(AllocationFaultSweep, EveryFailedAllocationEndsRight) {
  const ScenarioFiles files;
  for (const Scenario& scenario : RepresentativeScenarios()) {
    SCOPED_TRACE(scenario.name);
    FakePlatform clean;
    ASSERT_EQ(CountedRun(files, scenario, clean, 0).result, scenario.result);
    const uint64_t count = counted;
    std::map<int, std::vector<uint64_t>> results;  // the failed allocations by result
    uint32_t withoutBox = 0;
    for (uint64_t nth = 1; nth <= count; ++nth) {
      FakePlatform platform;
      const RunOutcome outcome = CountedRun(files, scenario, platform, nth);
      results[outcome.result].push_back(nth);
      EXPECT_TRUE(EndsRight(scenario, platform, outcome, true)) << "allocation #" << nth;
      // Running out while the report is made leaves the run's own result,
      // without its box; anywhere else it gives 3, or 2 in the package
      // reader, which reports every failure of its own as a broken package.
      const bool inReport = outcome.result == scenario.result;
      EXPECT_TRUE(inReport || outcome.result == kOutOfMemory ||
                  outcome.result == kArchiveDamaged)
          << "allocation #" << nth << ": " << outcome.result;
      if (inReport && !outcome.silent) {
        EXPECT_TRUE(platform.messages.empty()) << "allocation #" << nth;
        ++withoutBox;
      }
    }
    std::printf("%-26s %4llu allocations, results:", scenario.name,
                static_cast<unsigned long long>(count));
    for (const auto& [result, failed] : results) {
      std::printf(" %d x%zu", result, failed.size());
      if (result == kOutOfMemory) continue;
      for (size_t i = 0; i < failed.size() && i < 8; ++i) {
        std::printf("%s#%llu", i == 0 ? " (" : " ", static_cast<unsigned long long>(failed[i]));
      }
      std::printf("%s", failed.size() > 8 ? " ...)" : ")");
    }
    std::printf(", %u without a box\n", withoutBox);
  }
}

}  // namespace
}  // namespace qdb
