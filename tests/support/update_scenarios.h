// Representative update runs over the fake platform, for the sweeps that
// fail every system call and every allocation of a run in turn: what each
// run should give on a working system, and the checks every run must pass
// whatever failed under it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "updater/run_report.h"
#include "platform/fake_platform.h"

namespace qdb {

enum class Situation {
  kInstalls,     // the relay's first call continues and its install call succeeds
  kOlder,        // setup.ini already has the packaged database
  kBusy,         // the relay's first call answers "busy"
  kDamagedSelf,  // the program's own file was changed after signing
  kNoProduct,    // no registry key
};

struct Scenario {
  const char* name;
  Situation situation;
  bool silent;
  UpdateResult result;  // on a working system
};

// Each situation with the box and with /silent.
const std::vector<Scenario>& RepresentativeScenarios();

struct RunOutcome {
  int result = -1;
  bool silent = false;  // the run's silent flag at its end
  int relayCalls = 0;   // pkgrelayUpdatePackages
  int installCalls = 0; // pkgrelayUpdateFilesEx
};

// A storage folder with the package, and a damaged copy of the program's
// own file; removed again at the end.
class ScenarioFiles {
 public:
  ScenarioFiles();
  ~ScenarioFiles();
  ScenarioFiles(const ScenarioFiles&) = delete;
  ScenarioFiles& operator=(const ScenarioFiles&) = delete;

  void Arrange(FakePlatform& platform, Situation situation) const;
  // The whole run as the entry point makes it: running out of memory
  // before the run has its state still ends with 3.
  // `measure`, when given, is switched on for the run's own work alone.
  RunOutcome Run(FakePlatform& platform, const Scenario& scenario,
                 void (*measure)(bool on) = nullptr) const;

 private:
  std::filesystem::path folder_;
};

// What every run must do, whatever failed under it: a defined result, its
// one box unless silent (none at all only where memory ran out, when
// `outOfMemory`), no handle left open, no success unless the relay was
// called and installed, success whenever it was, and "busy" only from the
// relay.
testing::AssertionResult EndsRight(const Scenario& scenario, const FakePlatform& platform,
                                   const RunOutcome& outcome, bool outOfMemory = false);

}  // namespace qdb
