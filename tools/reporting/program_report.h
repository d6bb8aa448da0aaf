// What qdbtool shows of a program's file: an updater of any build, checked
// as it checks itself at start, under the key built into it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "signature/file_verification.h"
#include "signature/built_in_key.h"
#include "signature/program_file.h"

namespace qdb::tool {

// What a program's file holds and whether it accepts itself.
struct ProgramReport {
  std::string format;
  size_t size = 0;
  std::string notAnUpdater;  // a stub or a bundle: NotAnUpdater's reason; "" for an updater
  std::optional<VersionResource> version;  // PE files only
  std::string versionError;
  KeySearch keySearch = KeySearch::None;
  std::string fingerprint;
  std::optional<SignatureFinding> trailer;
  VerifyOutcome outcome = VerifyOutcome::NoTrailer;
  // Without a trailer: the Authenticode signature in its way (AuthenticodeFirst).
  std::string authenticodeFirst;

  // 0 when it accepts its own file, 1 when it carries no trailer yet,
  // kExitInput when it is no updater (a stub or a bundle), would refuse
  // itself, has no built-in key, or carries an Authenticode signature where
  // its trailer should come first.
  int exitCode() const;
  // Why it is not accepted: "" when it is.
  std::string refusal() const;
};

// `file` is the content of the file at `path`, checked as the updater checks
// itself at start.
ProgramReport ExamineProgram(const char* path, const std::string& file);

// The report as inspect prints it, each line after `indent`, or as one object.
void PrintProgramReport(const ProgramReport& report, const char* indent);
nlohmann::json ProgramObject(const char* path, const ProgramReport& report);

// True for an ELF or PE file.
bool IsProgramFile(const std::string& file);

// Prints what the program holds and returns the exit code: 0 when it
// accepts its own file, 1 when it carries no trailer yet, kExitInput when it
// would refuse itself or has no built-in key. With `json` one object.
int ReportProgram(const char* path, const std::string& file, bool json);

}  // namespace qdb::tool
