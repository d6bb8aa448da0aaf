/*
 * Runs RunUpdate on a fake platform in prepared situations and judges how each run ended.
 * ScenarioFiles writes the package and a damaged copy of the signed file when it is constructed.
 * Arrange points a platform at them, Run makes the call and collects the outcome, and EndsRight
 * compares that outcome with what the platform recorded. The relay functions here report their
 * calls through relayOutcome, which is set only while Run is at work, so two runs in one process
 * must not overlap.
 */
#include "tests/support/update_scenarios.h"

#include <unistd.h>

#include <fstream>
#include <new>

#include "updater/product_discovery.h"
#include "updater/run_state.h"
#include "updater/setup_interface.h"
#include "updater/update_run.h"
#include "package/package_writer.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

constexpr char kProgramFolder[] = "C:\\Zevra";
constexpr char kLibrary[] = "C:\\Zevra\\setup\\pkgrelay.dll";
constexpr char kSetupIni[] = "C:\\Zevra\\setup\\setup.ini";
constexpr char kUpdatedText[] = "Database updated";

// The relay is code of this test: what it was asked to do is counted here.
RunOutcome* relayOutcome = nullptr;

int32_t QDB_LIBRARY_CALL Continue(int32_t, const char*, int32_t, int32_t, uint32_t* status) {
  ++relayOutcome->relayCalls;
  *status = kSetupStatusContinue;
  return 0;
}

// Reports busy through both the status and the return value. EndsRight wants exactly one call
// behind a busy result, so asking again would fail the check.
int32_t QDB_LIBRARY_CALL Busy(int32_t, const char*, int32_t, int32_t, uint32_t* status) {
  ++relayOutcome->relayCalls;
  *status = kSetupStatusBusy;
  return kSetupReturnBusy;
}

// Counted apart from the other relay calls, because EndsRight takes this count as the proof that
// an update was really installed.
int32_t QDB_LIBRARY_CALL Install(int32_t, const char*, int32_t, int32_t, uint32_t*) {
  ++relayOutcome->installCalls;
  return 0;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

fs::path DamagedSelf(const fs::path& folder) { return folder / "damaged-qdbupdate"; }

}  // namespace

// Each situation comes with and without /silent, and both share one result code. EndsRight does
// not compare the outcome with that code.
const std::vector<Scenario>& RepresentativeScenarios() {
  static const std::vector<Scenario> scenarios = {
      {"installs", Situation::kInstalls, false, kCompleted},
      {"installs /silent", Situation::kInstalls, true, kCompleted},
      {"older", Situation::kOlder, false, kDatabaseNotNewer},
      {"older /silent", Situation::kOlder, true, kDatabaseNotNewer},
      {"busy", Situation::kBusy, false, kInstallerBusy},
      {"busy /silent", Situation::kBusy, true, kInstallerBusy},
      {"damaged own file", Situation::kDamagedSelf, false, kArchiveDamaged},
      {"damaged own file /silent", Situation::kDamagedSelf, true, kArchiveDamaged},
      {"no product", Situation::kNoProduct, false, kProductNotInstalled},
      {"no product /silent", Situation::kNoProduct, true, kProductNotInstalled},
  };
  return scenarios;
}

// ctest runs each test in a process of its own, side by side: the folder is
// unique across processes.
ScenarioFiles::ScenarioFiles()
    : folder_(fs::temp_directory_path() / ("qdb-scenarios-" + std::to_string(::getpid()))) {
  fs::create_directories(folder_);
  std::vector<uint8_t> container;
  BuildPackageContainer(
      BuildDescriptionData({{PartType::Qdb, "daily", 0x031300}, {PartType::Setup, "s", 263}}),
      container);
  WriteFile(folder_ / kPackageFileName, container);
  std::ifstream in(QDB_SIGNED_OWN_FILE, std::ios::binary);
  std::vector<uint8_t> self((std::istreambuf_iterator<char>(in)), {});
  // One flipped bit in the middle: the copy keeps its length and differs only in content.
  self[self.size() / 2] ^= 1;
  WriteFile(DamagedSelf(folder_), self);
}

ScenarioFiles::~ScenarioFiles() { fs::remove_all(folder_); }

// Only adds to the platform and removes nothing, so it expects a fresh one: product keys left from
// an earlier call would still be there for kNoProduct.
void ScenarioFiles::Arrange(FakePlatform& platform, Situation situation) const {
  platform.ownPath =
      situation == Situation::kDamagedSelf ? DamagedSelf(folder_).string() : QDB_SIGNED_OWN_FILE;
  if (situation != Situation::kNoProduct) {
    platform.SetRegistryString(kProductKey, kProgramFolderValue, kProgramFolder);
    platform.SetRegistryDword(kProductKey, kSetupVersionValue, 263);
  }
  // The package carries daily 0x031300, whose hexadecimal digits read 31300. An installed
  // daily-31300 therefore leaves nothing newer to install, while daily-31201 does.
  platform.SetProfileString(kSetupIni, "Parts", "part.qdb",
                            situation == Situation::kOlder ? "daily-31300" : "daily-31201");
  // Only the first entry depends on the situation. Install is offered in all of them, so an
  // install that should not happen is counted.
  const auto first = situation == Situation::kBusy ? &Busy : &Continue;
  platform.AddLibrary(kLibrary, {{kUpdatePackagesEntry, reinterpret_cast<void*>(first)},
                                 {kUpdateFilesEntry, reinterpret_cast<void*>(&Install)}});
}

RunOutcome ScenarioFiles::Run(FakePlatform& platform, const Scenario& scenario,
                              void (*measure)(bool on)) const {
  RunOutcome outcome;
  // Points at a local, so it is cleared again before the return.
  relayOutcome = &outcome;
  const std::string commandLine = std::string(scenario.silent ? "/silent" : "") +
                                  " /sfxstorage \"" + folder_.string() + "\"";
  // The command line is built before this, which keeps its allocations out of the measured
  // stretch.
  if (measure) measure(true);
  try {
    RunState state;
    // Two handlers, because the inner one leaves the run state alive: after RunUpdate runs out of
    // memory, its silent flag can still be read. In the outer one the state is gone and
    // outcome.silent keeps its initial value.
    try {
      outcome.result = RunUpdate(platform, 0, commandLine.c_str(), state);
    } catch (const std::bad_alloc&) {
      outcome.result = kOutOfMemory;
    }
    outcome.silent = state.silent;
  } catch (const std::bad_alloc&) {
    outcome.result = kOutOfMemory;  // the run state itself could not be made
  }
  if (measure) measure(false);
  relayOutcome = nullptr;
  return outcome;
}

// Checks rules that hold for a run in any situation, including one with a failed allocation, and
// reports the first one broken. `outOfMemory` excuses a missing message box and nothing else.
testing::AssertionResult EndsRight(const Scenario& scenario, const FakePlatform& platform,
                                   const RunOutcome& outcome, bool outOfMemory) {
  // Treats the result codes as one unbroken range, so a code added outside these two ends has to
  // move the bounds.
  if (outcome.result < kCompleted || outcome.result > kUnsupportedProgramVersion) {
    return testing::AssertionFailure() << "result " << outcome.result;
  }
  // A silent run shows a box only when it ended before the command line was
  // read.
  const size_t boxes = platform.messages.size();
  // For example, a /silent run that ends before reading its command line has outcome.silent false
  // and needs its one box, while the same run ending later must show none.
  if (boxes > 1 || (boxes == 0 && !outcome.silent && !outOfMemory) ||
      (boxes == 1 && outcome.silent)) {
    return testing::AssertionFailure() << boxes << " boxes";
  }
  if (scenario.silent && !outcome.silent && outcome.result != kArchiveDamaged &&
      outcome.result != kOutOfMemory) {
    return testing::AssertionFailure() << "/silent not read, result " << outcome.result;
  }
  const bool saysUpdated =
      boxes == 1 && platform.messages[0].text.find(kUpdatedText) != std::string::npos;
  // Success, whether told by the code or by the box, needs exactly one install. The check after it
  // is the converse: once the install has happened, a later failed allocation must not change the
  // result.
  if ((outcome.result == kCompleted || saysUpdated) && outcome.installCalls != 1) {
    return testing::AssertionFailure() << "success without the relay's install";
  }
  if (outcome.installCalls == 1 && outcome.result != kCompleted) {
    return testing::AssertionFailure() << "installed, but result " << outcome.result;
  }
  if (outcome.result == kInstallerBusy && outcome.relayCalls != 1) {
    return testing::AssertionFailure() << "busy, but the relay was not asked";
  }
  // Applies to failed runs too: one that stops early must still have closed its keys and files and
  // freed each library it loaded.
  if (platform.OpenRegistryKeys() != 0 || platform.openFiles != 0 ||
      platform.libraryLoads != platform.libraryFrees) {
    return testing::AssertionFailure()
           << "left open: " << platform.OpenRegistryKeys() << " keys, " << platform.openFiles
           << " files, " << platform.libraryLoads - platform.libraryFrees << " libraries";
  }
  return testing::AssertionSuccess();
}

}  // namespace qdb
