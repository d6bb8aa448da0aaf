/*
 * Examines a program's file once and shows the result as text or as a JSON object. Examine fills a
 * ProgramReport without printing; the two printers only read it, and the exit code is worked out
 * from the same report, so the form of output cannot change the verdict. The examination stops
 * early when no single built-in key is found, and the fields after that point keep their defaults.
 */
#include "tools/program_report.h"

#include <cstdio>
#include <optional>

#include "platform/platform.h"
#include "signature/file_verification.h"
#include "tools/built_in_key.h"
#include "tools/command.h"
#include "tools/json_output.h"
#include "tools/printing.h"
#include "tools/program_file.h"
#include "tools/verdicts.h"

namespace qdb::tool {
namespace {

// The defaults stand for stages that were not reached. NoTrailer in outcome therefore says
// something about the file only when keySearch is Found.
struct ProgramReport {
  std::string format;
  size_t size = 0;
  std::optional<VersionResource> version;  // PE files only
  std::string versionError;
  KeySearch keySearch = KeySearch::None;
  std::string fingerprint;
  std::optional<SignatureFinding> trailer;
  VerifyOutcome outcome = VerifyOutcome::NoTrailer;

  // The key is tested first because outcome is still NoTrailer when no check was made: a file
  // without a key must give kExitInput, not the 1 of an unsigned updater.
  int exitCode() const {
    if (keySearch != KeySearch::Found) return kExitInput;
    if (outcome == VerifyOutcome::NoTrailer) return 1;
    return outcome == VerifyOutcome::Valid ? kExitOk : kExitInput;
  }
};

ProgramReport Examine(const char* path, const std::string& file) {
  ProgramReport report;
  report.format = ProgramFormat(file);
  report.size = file.size();
  if (report.format != "ELF") {
    VersionResource version;
    // version is set only on success; otherwise it stays empty and versionError holds the reason
    // that PrintText shows.
    if (ReadVersionResource(file, version, report.versionError)) report.version = version;
  }
  DsaKeyBytes key;
  report.keySearch = FindBuiltInKey(file, key);
  if (report.keySearch != KeySearch::Found) return report;
  report.fingerprint = KeyFingerprint(key.view());
  // The check the updater makes of its own file at start.
  SignatureFinding finding;
  // The key was taken from file but the check works from path, so the two must belong together.
  report.outcome = CheckFileSignature(Platform::Default(), path, nullptr, VerifyDsa, nullptr,
                                      key.view(), &finding);
  // A trailer is kept even when its check failed, so that a refused file still shows the kind and
  // signed length.
  if (report.outcome != VerifyOutcome::NoTrailer) report.trailer = finding;
  return report;
}

const char* KeySearchText(KeySearch search) {
  // Meant for a search that did not end in Found: whatever is not None reads as several keys.
  return search == KeySearch::None ? "none (not an updater)"
                                   : "more than one different key (not one updater)";
}

void PrintText(const ProgramReport& report) {
  Print(stdout, "program: %s, %zu bytes\n", report.format, report.size);
  if (report.version) {
    Print(stdout, "version resource:\n  file version     %s\n  product version  %s\n",
          report.version->fileVersion, report.version->productVersion);
    for (const auto& [name, value] : report.version->strings) {
      Print(stdout, "  %-16s %s\n", name, value);
    }
  } else if (report.format != "ELF") {
    Print(stdout, "version resource: none (%s)\n", report.versionError);
  }
  if (report.keySearch != KeySearch::Found) {
    Print(stdout, "built-in key: %s\n", KeySearchText(report.keySearch));
    return;
  }
  Print(stdout, "built-in key: SHA-256 %s\n", report.fingerprint);
  // The key is known to be Found here, so an empty trailer can only mean that the check ended in
  // NoTrailer.
  if (!report.trailer) {
    Print(stdout, "trailer: none (unsigned)\nself-check: refused: no signature trailer\n");
    return;
  }
  Print(stdout, "trailer: %s, signed length %u\n", KindName(report.trailer->kind),
        report.trailer->signedLength);
  if (report.outcome == VerifyOutcome::Valid) {
    Print(stdout, "self-check: valid (the updater accepts its own file)\n");
  } else {
    Print(stdout, "self-check: refused: %s (the updater would refuse itself with result 2)\n",
          RefusalFor(report.outcome).reason);
  }
}

void PrintObject(const char* path, const ProgramReport& report) {
  nlohmann::json object = {{"file", path}, {"kind", "program"}, {"format", report.format},
                           {"size", report.size}};
  if (report.version) {
    nlohmann::json strings = nlohmann::json::array();
    for (const auto& [name, value] : report.version->strings) {
      strings.push_back({{"name", Utf16Text(name)}, {"value", Utf16Text(value)}});
    }
    object["version_resource"] = {{"file_version", report.version->fileVersion},
                                 {"product_version", report.version->productVersion},
                                 {"strings", strings}};
  } else {
    // An ELF file and a PE file whose resource cannot be read both give null; the reason appears
    // only in the text form.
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
  // Without a single key no check was made, and the outcome of the search takes the place of its
  // reason.
  object["self_check"] = report.keySearch == KeySearch::Found ? RefusalFor(report.outcome).reason
                                                             : KeySearchText(report.keySearch);
  // False for an unsigned file too: its exit code is 1, and only kExitOk counts as acceptance.
  object["accepts_itself"] = report.exitCode() == kExitOk;
  object["exit_code"] = report.exitCode();
  PrintJson(object);
}

}  // namespace

bool IsProgramFile(const std::string& file) { return !ProgramFormat(file).empty(); }

int ReportProgram(const char* path, const std::string& file, bool json) {
  const ProgramReport report = Examine(path, file);
  if (json) PrintObject(path, report);
  else PrintText(report);
  return report.exitCode();
}

}  // namespace qdb::tool
