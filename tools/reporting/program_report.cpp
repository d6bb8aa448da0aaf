/*
 * Examines a program file once and derives the printed report, the JSON object and the exit code
 * from that single result. ExamineProgram fills a ProgramReport in stages: format and role,
 * version resource, built-in key, then the signature check under that key. Without one usable key
 * the last stage is skipped and its fields keep their defaults. Readers of the report must
 * therefore look at the role and the key search before they trust the outcome.
 */
#include "tools/reporting/program_report.h"

#include <cstdio>

#include "platform/platform.h"
#include "tools/exit_codes.h"
#include "tools/reporting/json_output.h"
#include "tools/reporting/printing.h"
#include "signature/program_file.h"
#include "bundle/program_role.h"
#include "tools/reporting/verdicts.h"

namespace qdb::tool {
namespace {

const char* KeySearchText(KeySearch search) {
  return search == KeySearch::None ? "none (not an updater)"
                                   : "more than one different key (not one updater)";
}

}  // namespace

// The order counts: `outcome` starts as NoTrailer, so without the first test a file with no usable
// key would pass for one that is merely unsigned. A missing trailer gives 1 only if no
// Authenticode signature stands in the way.
int ProgramReport::exitCode() const {
  if (!notAnUpdater.empty() || keySearch != KeySearch::Found) return kExitInput;
  if (outcome == VerifyOutcome::NoTrailer) return authenticodeFirst.empty() ? 1 : kExitInput;
  return outcome == VerifyOutcome::Valid ? kExitOk : kExitInput;
}

// Tests in the same order as exitCode, so text and code agree. With a missing trailer and an
// Authenticode signature it joins both: "no signature trailer; the file carries ...".
std::string ProgramReport::refusal() const {
  if (!notAnUpdater.empty()) return "it is " + notAnUpdater;
  if (keySearch != KeySearch::Found) return std::string("built-in key: ") + KeySearchText(keySearch);
  if (outcome == VerifyOutcome::Valid) return "";
  if (authenticodeFirst.empty()) return RefusalFor(outcome).reason;
  return std::string(RefusalFor(outcome).reason) + "; the file carries " + authenticodeFirst;
}

ProgramReport ExamineProgram(const char* path, const std::string& file) {
  ProgramReport report;
  report.format = ProgramFormat(file);
  report.size = file.size();
  if (!report.format.empty()) report.notAnUpdater = NotAnUpdater(path, file);
  // A file of unrecognized format is tried as well. When the read fails, `version` stays empty and
  // the report prints versionError in its place.
  if (report.format != "ELF") {
    VersionResource version;
    if (ReadVersionResource(file, version, report.versionError)) report.version = version;
  }
  DsaKeyBytes key;
  report.keySearch = FindSignedBuiltInKey(path, key);
  // There is nothing to verify against, so `trailer` stays empty and `outcome` stays NoTrailer.
  if (report.keySearch != KeySearch::Found) return report;
  report.fingerprint = KeyFingerprint(key.view());
  // The check the updater makes of its own file at start.
  SignatureFinding finding;
  report.outcome = CheckFileSignature(Platform::Default(), path, nullptr, VerifyMode::Dsa, nullptr,
                                      key.view(), &finding);
  // The finding is kept for a failed check too, so the report can show the kind and signed length
  // of a trailer that does not verify.
  if (report.outcome != VerifyOutcome::NoTrailer) report.trailer = finding;
  else report.authenticodeFirst = AuthenticodeFirst(file);
  return report;
}

// Stops early where later lines would have no basis: without a key no signature was checked, and
// without a trailer there is no kind or length to show. `indent` is passed again for each line
// within a format string.
void PrintProgramReport(const ProgramReport& report, const char* indent) {
  const char* in = indent;
  Print(stdout, "%sprogram: %s, %zu bytes\n", in, report.format, report.size);
  if (!report.notAnUpdater.empty()) Print(stdout, "%srole: refused: %s\n", in, report.notAnUpdater);
  if (report.version) {
    Print(stdout, "%sversion resource:\n%s  file version     %s\n%s  product version  %s\n", in, in,
          report.version->fileVersion, in, report.version->productVersion);
    for (const auto& [name, value] : report.version->strings) {
      Print(stdout, "%s  %-16s %s\n", in, name, value);
    }
  } else if (report.format != "ELF") {
    Print(stdout, "%sversion resource: none (%s)\n", in, report.versionError);
  }
  if (report.keySearch != KeySearch::Found) {
    Print(stdout, "%sbuilt-in key: %s\n", in, KeySearchText(report.keySearch));
    return;
  }
  Print(stdout, "%sbuilt-in key: SHA-256 %s\n", in, report.fingerprint);
  if (!report.trailer) {
    Print(stdout, "%strailer: none (unsigned)\n%sself-check: refused: %s\n", in, in, report.refusal());
    return;
  }
  Print(stdout, "%strailer: %s, signed length %u\n", in, KindName(report.trailer->kind),
        report.trailer->signedLength);
  // Valid alone does not mean exit code 0: a stub or bundle may verify under its key and still be
  // refused for its role.
  if (report.outcome == VerifyOutcome::Valid) {
    Print(stdout, "%sself-check: valid (%s)\n", in,
          report.notAnUpdater.empty() ? "the updater accepts its own file"
                                      : "the file accepts itself, but is no updater");
  } else {
    Print(stdout, "%sself-check: refused: %s (the updater would refuse itself with result 2)\n", in,
          RefusalFor(report.outcome).reason);
  }
}

// Keys stay present whatever was found, with null for a missing version resource, key or trailer.
nlohmann::json ProgramObject(const char* path, const ProgramReport& report) {
  nlohmann::json object = {{"file", path}, {"kind", "program"}, {"format", report.format},
                           {"size", report.size}};
  if (report.version) {
    nlohmann::json strings = nlohmann::json::array();
    for (const auto& [name, value] : report.version->strings) {
      // These strings are UTF-16 in the file, so they go in through Utf16Text; the paths and
      // versions here are ordinary narrow strings.
      strings.push_back({{"name", Utf16Text(name)}, {"value", Utf16Text(value)}});
    }
    object["version_resource"] = {{"file_version", report.version->fileVersion},
                                 {"product_version", report.version->productVersion},
                                 {"strings", strings}};
  } else {
    object["version_resource"] = nullptr;
  }
  object["built_in_key"] = report.keySearch == KeySearch::Found
                             ? nlohmann::json(report.fingerprint)
                             : nlohmann::json(nullptr);
  if (report.trailer) {
    object["trailer"] = {{"kind", KindName(report.trailer->kind)},
                         {"signed_length", report.trailer->signedLength}};
  } else {
    object["trailer"] = nullptr;
  }
  // Role first, then key, then signature, as in exitCode. A stub whose signature verifies
  // therefore shows its role here, not "valid".
  object["self_check"] = !report.notAnUpdater.empty()             ? report.refusal()
                         : report.keySearch != KeySearch::Found   ? KeySearchText(report.keySearch)
                         : report.outcome == VerifyOutcome::Valid ? std::string("valid")
                                                                  : report.refusal();
  object["accepts_itself"] = report.exitCode() == kExitOk;
  object["exit_code"] = report.exitCode();
  return object;
}

bool IsProgramFile(const std::string& file) { return !ProgramFormat(file).empty(); }

int ReportProgram(const char* path, const std::string& file, bool json) {
  const ProgramReport report = ExamineProgram(path, file);
  if (json) PrintJson(ProgramObject(path, report));
  else PrintProgramReport(report, "");
  return report.exitCode();
}

}  // namespace qdb::tool
