// Every seam call of the representative runs fails in turn, once per call
// and per error that call can really give, and each run must still end
// right. The sweep prints its counts, and every result a fault changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/update_scenarios.h"

namespace qdb {
namespace {

struct FaultKind {
  const char* name;
  std::vector<SeamCall> calls;
  // What a fault of this kind may make of the run besides its own result.
  std::set<int> results;
};

const FaultKind kFaultKinds[] = {
    // The own file or the package unreadable.
    {"Files", {SeamCall::kOpenFile, SeamCall::kReadFile, SeamCall::kSeekFile, SeamCall::kCloseFile},
     {kArchiveDamaged}},
    {"OwnPath", {SeamCall::kOwnPath}, {kArchiveDamaged}},
    // A registry value that cannot be read counts as missing.
    {"Registry", {SeamCall::kOpenRegistryKey, SeamCall::kQueryRegistryValue},
     {kProductNotInstalled}},
    // An installed version that cannot be read counts as none: the
    // database gate lets the package through.
    {"Profile", {SeamCall::kReadProfileString}, {kCompleted}},
    {"Library", {SeamCall::kLoadLibrary, SeamCall::kFindEntryPoint}, {kInstallFailed}},
    // Only the box's text may change.
    {"MessageTable", {SeamCall::kFindStringBlock, SeamCall::kConvertToAnsi}, {}},
};

void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.name; }

class SeamFaultSweep : public testing::TestWithParam<FaultKind> {};

TEST_P(SeamFaultSweep, EveryFailedCallEndsRight) {
  const FaultKind& kind = GetParam();
  const ScenarioFiles files;
  for (const Scenario& scenario : RepresentativeScenarios()) {
    SCOPED_TRACE(scenario.name);
    FakePlatform clean;
    files.Arrange(clean, scenario.situation);
    ASSERT_EQ(files.Run(clean, scenario).result, scenario.result);

    std::map<SeamCall, uint32_t> counts;
    for (SeamCall call : clean.calls) ++counts[call];
    uint32_t points = 0, errorKinds = 0, runs = 0;
    std::set<std::string> changes;
    for (SeamCall call : kind.calls) {
      points += counts[call];
      errorKinds += static_cast<uint32_t>(FaultErrors(call).size());
      for (uint32_t nth = 1; nth <= counts[call]; ++nth) {
        for (int error : FaultErrors(call)) {
          FakePlatform platform;
          files.Arrange(platform, scenario.situation);
          platform.InjectFault({call, nth, error});
          const RunOutcome outcome = files.Run(platform, scenario);
          ++runs;
          const std::string point = std::string(SeamCallName(call)) + " #" +
                                    std::to_string(nth) + " error " + std::to_string(error);
          EXPECT_TRUE(EndsRight(scenario, platform, outcome)) << point;
          if (outcome.result == scenario.result) continue;
          EXPECT_TRUE(kind.results.count(outcome.result)) << point << ": " << outcome.result;
          changes.insert(std::string(SeamCallName(call)) + " error " + std::to_string(error) +
                         " -> " + std::to_string(outcome.result));
        }
      }
    }
    std::printf("%-13s %-26s %4u points %2u error kinds %5u runs\n", kind.name, scenario.name,
                points, errorKinds, runs);
    for (const std::string& change : changes) std::printf("    %s\n", change.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SeamFaultSweep, testing::ValuesIn(kFaultKinds),
                         [](const testing::TestParamInfo<FaultKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qdb
