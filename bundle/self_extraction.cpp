#include "bundle/self_extraction.h"

#include <new>
#include <string>
#include <vector>

#include "bundle/payload_reader.h"
#include "bundle/extraction_folder.h"
#include "updater/command_line.h"
#include "updater/messages.h"
#include "updater/product_discovery.h"
#include "updater/result_message.h"
#include "updater/run_state.h"
#include "signature/file_verification.h"
#include "stream/byte_stream.h"

namespace qdb {
namespace {

constexpr uint32_t kOwnPathSize = 32768;

// Where the bundle's own file lies and where its signed content ends, when
// it carries a binary signature by the built-in key (an Authenticode
// signature after it being allowed, as for the updater).
bool CheckOwnFile(Platform& platform, std::string& path, uint32_t& contentEnd) {
  std::vector<char> buffer(kOwnPathSize, '\0');
  const uint32_t length = platform.OwnPath(buffer.data(), kOwnPathSize);
  if (length == 0 || length >= kOwnPathSize) return false;
  path = buffer.data();
  SignatureFinding finding;
  if (CheckFileSignature(platform, path.c_str(), nullptr, VerifyMode::Dsa, nullptr,
                         BuiltInPublicKey(), &finding) != VerifyOutcome::Valid ||
      finding.kind != SignatureKind::BinaryDsa) {
    return false;
  }
  contentEnd = finding.signedLength;
  return true;
}

bool ExtractEntries(Platform& platform, Extraction& extraction, ByteStream& bundle,
                    const std::vector<PayloadEntry>& entries, const std::string& folder) {
  for (const PayloadEntry& entry : entries) {
    ExtractedFile file(platform, extraction, JoinPath(folder, entry.name));
    if (!file.created() || ExtractEntry(bundle, entry, file) != PayloadError::kNone ||
        !file.Close()) {
      return false;
    }
  }
  return true;
}

// Everything up to the updater's exit; false when the bundle fails first.
bool RunSteps(Platform& platform, Extraction& extraction, const char* commandLine,
              const char* updaterName, uint32_t& exitCode) {
  std::string ownPath;
  uint32_t contentEnd = 0;
  if (!CheckOwnFile(platform, ownPath, contentEnd)) return false;
  FileStream bundle(platform);
  std::vector<PayloadEntry> entries;
  if (!bundle.Open(ownPath.c_str()) ||
      ReadPayloadIndex(bundle, contentEnd, updaterName, entries) != PayloadError::kNone) {
    return false;
  }

  std::string temporary;
  if (extraction.TemporaryFolder(temporary) != 0) return false;
  extraction.RemoveStaleFolders(temporary.c_str(), kPrivateFolderPrefix);
  ExtractionFolder folder(extraction);
  if (folder.Create(temporary, '\\') != 0 ||
      !ExtractEntries(platform, extraction, bundle, entries, folder.path())) {
    return false;
  }
  bundle.Close();

  // The caller's arguments as the updater splits them, its storage last so
  // that it wins.
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  arguments.push_back("/sfxstorage");
  arguments.push_back(folder.path());
  const std::string updater = JoinPath(folder.path(), entries.front().name);
  return extraction.RunProgram(updater.c_str(), arguments, &exitCode) == 0;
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
