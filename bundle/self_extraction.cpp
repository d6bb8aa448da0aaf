#include "bundle/self_extraction.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "bundle/payload_reader.h"
#include "bundle/extraction_folder.h"
#include "updater/command_line.h"
#include "updater/limits.h"
#include "updater/messages.h"
#include "updater/product_discovery.h"
#include "updater/result_message.h"
#include "updater/run_state.h"
#include "signature/file_verification.h"
#include "stream/byte_stream.h"

namespace qdb {
namespace {

// Where the bundle's signed content ends, when it carries a binary
// signature by the built-in key (an Authenticode signature after it being
// allowed, as for the updater).
bool CheckOwnFile(ByteStream& bundle, uint32_t& contentEnd) {
  SignatureFinding finding;
  if (CheckStreamSignature(bundle, nullptr, VerifyMode::Dsa, nullptr, BuiltInPublicKey(),
                           &finding) != VerifyOutcome::Valid ||
      finding.kind != SignatureKind::BinaryDsa) {
    return false;
  }
  contentEnd = finding.signedLength;
  return true;
}

bool ExtractEntries(Platform& platform, ByteStream& bundle,
                    const std::vector<PayloadEntry>& entries, ExtractionFolder& folder) {
  for (const PayloadEntry& entry : entries) {
    ExtractedFile file(platform, folder, entry.name);
    if (!file.created() || ExtractEntry(bundle, entry, file) != PayloadError::kNone ||
        !file.Close()) {
      return false;
    }
  }
  return true;
}

// The updater's command line as the system builds it: its path in quotes,
// then its arguments as JoinCommandLine joins them.
size_t CommandLineLength(const std::string& program, const std::vector<std::string>& arguments) {
  return 1 + program.size() + 1 + 1 + JoinCommandLine(arguments).size();
}

// The longest temporary folder from which the updater can take the path of
// every entry and its command line, which holds the temporary folder twice
// (in its own path and as its storage folder's start), quoted when that
// brings a space. 0 when there is none.
size_t LongestTemporaryFolder(const std::vector<PayloadEntry>& entries,
                              const std::vector<std::string>& tokens) {
  // The private folder under an empty temporary folder; its name is plain.
  const std::string folder = '\\' + std::string(kPrivateFolderNameLength, '0');
  size_t longestName = 0;
  for (const PayloadEntry& entry : entries) longestName = std::max(longestName, entry.name.size());
  const size_t path = folder.size() + 1 + longestName;
  const std::string updater = JoinPath(folder, entries.front().name);
  const size_t line = CommandLineLength(updater, WithStorageFolder(tokens, folder)) + 2;
  if (path >= kMaxUpdaterPath || line >= kMaxCommandLine) return 0;
  return std::min(kMaxUpdaterPath - path, (kMaxCommandLine - line) / 2);
}

// Whether the updater started with `arguments` reads `folder` as its
// storage folder: not when the folder's own path would split in two.
bool ReadsStorageFolder(const std::vector<std::string>& arguments, const std::string& folder) {
  RunState read;
  ParseCommandLine(JoinCommandLine(arguments).c_str(), read);
  return read.storageFolder == folder;
}

// Everything up to the updater's exit; false when the bundle fails first.
bool RunSteps(Platform& platform, Extraction& extraction, const char* commandLine,
              const char* updaterName, uint32_t& exitCode) {
  // One open file from the check to the last byte extracted: what was
  // checked is what runs.
  FileStream bundle(platform);
  uint32_t contentEnd = 0;
  std::vector<PayloadEntry> entries;
  if (!bundle.Adopt(extraction.OpenOwnFile()) || !CheckOwnFile(bundle, contentEnd) ||
      ReadPayloadIndex(bundle, contentEnd, updaterName, entries) != PayloadError::kNone) {
    return false;
  }

  // Nothing is written unless the updater can take what it is given.
  const std::vector<std::string> tokens = SplitCommandLine(commandLine);
  const size_t longest = LongestTemporaryFolder(entries, tokens);
  std::string temporary;
  if (longest == 0 || extraction.TemporaryFolder(temporary, longest) != 0) return false;
  extraction.RemoveStaleFolders(temporary.c_str(), kPrivateFolderPrefix);
  ExtractionFolder folder(extraction);
  if (folder.Create(temporary) != 0) return false;
  // The bundle's folder and no other, whatever the caller passed.
  const std::vector<std::string> arguments = WithStorageFolder(tokens, folder.path());
  if (!ReadsStorageFolder(arguments, folder.path()) ||
      !ExtractEntries(platform, bundle, entries, folder)) {
    return false;
  }
  bundle.Close();
  return folder.Run(entries.front().name, arguments, &exitCode) == 0;
}

void ShowFailure(Platform& platform, ModuleHandle module, const RunState& state,
                 UpdateResult result) {
  try {
    RunReport report;
    report.result = result;
    PartRecordTable parts;
    const ResultMessage message =
        ComposeResultMessage(platform, module, state.messageLanguage, report, parts);
    platform.ShowMessage(message.text.c_str(), message.caption.c_str(), message.style);
  } catch (const std::bad_alloc&) {
    // The exit code tells the failure when its box cannot be made.
  }
}

}  // namespace

int RunBundle(Platform& platform, Extraction& extraction, ModuleHandle module,
              const char* commandLine, const char* updaterName) {
  RunState state;
  UpdateResult failure = kArchiveDamaged;
  try {
    state.messageLanguage = ChooseLanguage(platform);
    ParseCommandLine(commandLine, state);
    uint32_t exitCode = 0;
    if (RunSteps(platform, extraction, commandLine, updaterName, exitCode)) {
      return static_cast<int>(exitCode);
    }
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  }
  if (!state.silent) ShowFailure(platform, module, state, failure);
  return failure;
}

}  // namespace qdb
