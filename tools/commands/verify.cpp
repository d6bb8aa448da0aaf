// qdbtool verify: the updater's file verification, with the reason for a
// refusal.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/runtime_number.h"
#include "signature/file_verification.h"
#include "signature/md5.h"
#include "tools/arguments.h"
#include "signature/built_in_key.h"
#include "tools/commands/commands.h"
#include "tools/exit_codes.h"
#include "tools/file_io.h"
#include "tools/reporting/json_output.h"
#include "tools/key_input.h"
#include "tools/reporting/printing.h"
#include "tools/reporting/program_report.h"
#include "tools/reporting/verdicts.h"

namespace qdb::tool {
namespace {

// Used by both the help text and the Command entry below, which keeps the two in step.
constexpr char kVerifyUsage[] = "[--mode any|dsa|md5] [--marker M] [--expected HEX] [--key PUB] [--json] FILE...";

void PrintVerifyHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool verify %s\n\n"
               "Verifies each FILE as the updater does and prints the key's fingerprint,\n"
               "then for each file its trailer's kind, the signed length and the verdict.\n"
               "The mode says which kinds are accepted (default any; the updater checks\n"
               "itself with dsa). --expected gives the stored value the trailer must\n"
               "hold: 32 hex digits in md5 mode, 80 otherwise. --key checks DSA\n"
               "signatures against a SubjectPublicKeyInfo PEM public key (1024-bit p,\n"
               "160-bit q). Without it an updater is checked under the key built into\n"
               "it (found in its signed part), as it checks itself, and any other file\n"
               "under the key built into this qdbtool; each file's output names the key.\n\n"
               "--json prints one object instead, with these fields:\n"
               "  exit_code        as below\n"
               "  key_fingerprint  the SHA-256 fingerprint of --key's key (with --key)\n"
               "  files            one object per FILE, in order:\n"
               "    file             its name\n"
               "    exit_code        its own, as below\n"
               "    verdict          \"valid\", \"refused\" or \"unreadable\"\n"
               "    reason           the reason, as below\n"
               "    key_source       \"given\", \"updater\" or \"qdbtool\" (unless unreadable)\n"
               "    key_fingerprint  the key's SHA-256 fingerprint (unless unreadable)\n"
               "    trailer          null when none was found, or:\n"
               "      kind           TextDsa, BinaryDsa or TextMd5\n"
               "      signed_length  the length the trailer covers\n\n"
               "exit codes (with many files, the highest of theirs):\n",
               kVerifyUsage);
  // The refusal codes come from the Refusals() table rather than being typed here, so an entry
  // added there appears in the help by itself. The codes printed after them belong to the tool and
  // not to a file's verdict.
  for (const Refusal& r : Refusals()) std::fprintf(out, "  %2d  %s\n", r.exitCode, r.reason);
  std::fprintf(out, "  %2d  wrong arguments\n  %2d  unusable key or --expected value\n"
                    "  %2d  out of memory\n  %2d  FILE or the key file cannot be read\n",
               kExitUsage, kExitInput, kExitOsError, kExitIo);
}

// On an unknown name `mode` is not written, and RunVerify passes it uninitialised, so the result
// must be checked before `mode` is read.
bool ParseMode(const char* name, VerifyMode& mode) {
  if (!std::strcmp(name, "any")) mode = VerifyMode::Any;
  else if (!std::strcmp(name, "dsa")) mode = VerifyMode::Dsa;
  else if (!std::strcmp(name, "md5")) mode = VerifyMode::Md5;
  else return false;
  return true;
}

bool ParseHex(const char* text, std::string& bytes) {
  bytes.clear();
  // Takes two digits at a time: "1234" gives the bytes 0x12 and 0x34. Testing both characters
  // keeps the loop from stepping past the terminator when the count is odd.
  for (; text[0] && text[1]; text += 2) {
    const int high = HexDigitValue(text[0]), low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
  }
  // Text left over means an odd number of digits: "123" yields 0x12, stops at "3" and fails. Empty
  // text succeeds with no bytes, which the caller's length check then refuses. After a failure
  // `bytes` may hold the digits read so far.
  return text[0] == '\0';
}

// Where the key a file is checked under comes from, as the output names it.
constexpr char kGivenKey[] = "given", kUpdaterKey[] = "updater", kToolKey[] = "qdbtool";

// One file's verdict as a JSON object; the text form is printed from it.
// Without a given key an updater is checked under the key built into it,
// as it checks itself, and any other file under qdbtool's own.
nlohmann::json VerifyOne(const char* path, const uint8_t* expected, VerifyMode mode,
                         const char* marker, const DsaKeyBytes* given) {
  // The object is filled in stages, and the fields present depend on how far the check got.
  // PrintText and RunVerify rely on "verdict" and "exit_code" being there on both return paths.
  nlohmann::json entry = {{"file", path}};
  std::string head, error;
  // A file that cannot be read is an I/O failure, not a refusal.
  if (!ReadFileHead(path, head, error)) {
    PrintError("verify", "%s", error);
    // No key was chosen at this point, so the key fields are left out instead of being given empty
    // values.
    entry.update({{"exit_code", kExitIo}, {"verdict", "unreadable"}, {"reason", error},
                  {"trailer", nullptr}});
    return entry;
  }
  // Lives for the whole function because `key` may be made from its view and is used until the
  // signature check is done.
  DsaKeyBytes builtIn;
  // The tests go from cheap to costly: a given key settles the matter, then the head shows whether
  // this is a program at all, and only then is the file searched for a key. A search that ends in
  // anything but Found falls back to qdbtool's own key.
  const bool updater = given == nullptr && IsProgramFile(head) &&
                       FindSignedBuiltInKey(path, builtIn) == KeySearch::Found;
  const DsaPublicKey key = given ? given->view() : updater ? builtIn.view() : BuiltInPublicKey();
  entry.update({{"key_source", given ? kGivenKey : updater ? kUpdaterKey : kToolKey},
                {"key_fingerprint", KeyFingerprint(key)}});
  SignatureFinding finding;
  const VerifyOutcome outcome =
      CheckFileSignature(Platform::Default(), path, expected, mode, marker, key, &finding);
  const Refusal& refusal = RefusalFor(outcome);
  entry.update({{"exit_code", refusal.exitCode},
                {"verdict", outcome == VerifyOutcome::Valid ? "valid" : "refused"},
                {"reason", refusal.reason}});
  // `finding` is read only when a trailer was found. A refused file that has one still reports its
  // kind and signed length, which helps to explain the refusal.
  entry["trailer"] = outcome == VerifyOutcome::NoTrailer
                         ? nlohmann::json(nullptr)
                         : nlohmann::json{{"kind", KindName(finding.kind)},
                                          {"signed_length", finding.signedLength}};
  return entry;
}

void PrintText(const nlohmann::json& entry, bool many) {
  if (many) Print(stdout, "file: %s\n", entry["file"].get<std::string>());
  // This return has to precede the key lines. An unreadable entry has no "key_source", and looking
  // up an absent name in a const JSON object is undefined behaviour in this library.
  if (entry["verdict"] == "unreadable") return;  // said on stderr
  // A key given with --key is the same for all files, so RunVerify prints its fingerprint once at
  // the top. The comparison is by text, not by pointer, since one side is a JSON value.
  if (entry["key_source"] != kGivenKey) {
    Print(stdout, "key: built into %s, SHA-256 %s\n",
          entry["key_source"] == kUpdaterKey ? "the updater" : "qdbtool",
          entry["key_fingerprint"].get<std::string>());
  }
  if (const nlohmann::json& trailer = entry["trailer"]; !trailer.is_null()) {
    Print(stdout, "kind: %s\nsigned length: %u\n", trailer["kind"].get<std::string>(),
          trailer["signed_length"].get<uint32_t>());
  }
  Print(stdout, "%s%s\n", entry["verdict"] == "valid" ? "" : "refused: ",
        entry["reason"].get<std::string>());
}

int RunVerify(int argc, char** argv) {
  const char *modeName = "any", *marker = nullptr, *expectedHex = nullptr, *keyPath = nullptr;
  // A switch without a value: its Option has a null description, and the pointer is tested for
  // null alone, never read as text.
  const char* json = nullptr;
  const Option options[] = {{"--mode", "a mode", &modeName},
                            {"--marker", "a marker", &marker},
                            {"--expected", "hex digits", &expectedHex},
                            {"--key", "a file name", &keyPath},
                            {"--json", nullptr, &json}};
  std::vector<const char*> files;
  if (const auto exit = ParseArguments(argc, argv, options, files, kAnyNumber, PrintVerifyHelp)) {
    return *exit;
  }
  VerifyMode mode;
  if (!ParseMode(modeName, mode)) {
    return UsageError(argv[0], "unknown --mode '" + std::string(modeName) + "' (any, dsa or md5)");
  }
  if (files.empty()) return UsageError(argv[0], "no FILE to verify");
  std::string expected;
  // Sizes are in bytes, two hex digits each: md5 mode wants 16 bytes (32 digits), the other modes
  // 40 bytes (80 digits). Mode any therefore takes the longer form.
  const size_t expectedSize = mode == VerifyMode::Md5 ? kDigestSize : kStoredValueSize;
  // Both tests are needed: ParseHex rejects bad or odd digits, while the size test rejects
  // well-formed input of the wrong length, the empty string included.
  if (expectedHex && (!ParseHex(expectedHex, expected) || expected.size() != expectedSize)) {
    PrintError("verify", "--expected needs %zu hex digits", 2 * expectedSize);
    return kExitInput;
  }
  DsaKeyBytes given;
  if (keyPath != nullptr) {
    if (const int code = ReadPublicKey("verify", keyPath, given)) return code;
  }
  // Points into `expected`, which must not change or go out of scope before the last file is
  // checked. Null means that no stored value was asked for.
  const uint8_t* expectedValue =
      expectedHex ? reinterpret_cast<const uint8_t*>(expected.data()) : nullptr;
  // The report is built in text mode too, though it is printed only with --json; both forms thus
  // draw on the same entries.
  nlohmann::json report = {{"files", nlohmann::json::array()}};
  if (keyPath != nullptr) {
    if (json == nullptr) PrintFingerprint(given.view());
    report["key_fingerprint"] = KeyFingerprint(given.view());
  }
  // The highest code wins whatever the order of the files: codes 0, 5 and 3 give 5. One bad file
  // does not stop the others from being checked.
  int worst = kExitOk;
  for (const char* path : files) {
    nlohmann::json entry =
        VerifyOne(path, expectedValue, mode, marker, keyPath ? &given : nullptr);
    // Must stay ahead of the push_back below, which moves `entry` away; the same goes for reading
    // its exit code.
    if (json == nullptr) PrintText(entry, files.size() > 1);
    worst = std::max(worst, entry["exit_code"].get<int>());
    report["files"].push_back(std::move(entry));
  }
  if (json != nullptr) {
    report["exit_code"] = worst;
    PrintJson(report);
  }
  return worst;
}

}  // namespace

const Command kVerifyCommand{"verify", kVerifyUsage, "check a file's signature and say why it fails",
    RunVerify, true};

}  // namespace qdb::tool
