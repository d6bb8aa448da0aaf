// qdbtool verify: the updater's file verification, with the reason for a
// refusal.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/runtime_number.h"
#include "signature/file_verification.h"
#include "signature/key_files.h"
#include "signature/md5.h"
#include "tools/arguments.h"
#include "tools/command.h"
#include "tools/file_io.h"

namespace qdb::tool {
namespace {

constexpr char kUsage[] = "[--mode any|dsa|md5] [--marker M] [--expected HEX] [--key PUB] FILE";

// One exit code per refusal.
struct Refusal {
  VerifyOutcome outcome;
  int exitCode;
  const char* reason;
};
// Both the help text and Report read this table, so a new outcome needs just a row here. Codes
// stay distinct because scripts tell the refusals apart by them.
constexpr Refusal kRefusals[] = {
    {VerifyOutcome::Valid, kExitOk, "valid"},
    {VerifyOutcome::NoTrailer, 1, "no signature trailer"},
    {VerifyOutcome::KindNotAccepted, 2, "kind not accepted in this mode"},
    {VerifyOutcome::ExpectedDiffers, 3, "stored value differs from the expected one"},
    {VerifyOutcome::DigestDiffers, 4, "digest differs"},
    {VerifyOutcome::SignatureInvalid, 5, "signature does not verify"},
    {VerifyOutcome::ContentUnreadable, 6, "signed content cannot be read"},
};

void PrintHelp(FILE* out) {
  std::fprintf(out,
               "usage: qdbtool verify %s\n\n"
               "Verifies FILE as the updater does and prints the trailer's kind, the\n"
               "signed length and the verdict. The mode says which kinds are accepted\n"
               "(default any; the updater checks itself with dsa). --expected gives the\n"
               "stored value the trailer must hold: 32 hex digits in md5 mode, 80\n"
               "otherwise. --key checks DSA signatures against a SubjectPublicKeyInfo\n"
               "PEM public key instead of the key built into this qdbtool.\n\n"
               "exit codes:\n",
               kUsage);
  for (const Refusal& r : kRefusals) std::fprintf(out, "  %2d  %s\n", r.exitCode, r.reason);
  std::fprintf(out, "  %2d  wrong arguments\n  %2d  unreadable key or --expected value\n"
                    "  %2d  FILE or the key file cannot be read\n",
               kExitUsage, kExitInput, kExitIo);
}

// An unknown name leaves `mode` unset, so the caller must not use it after false.
bool ParseMode(const char* name, int32_t& mode) {
  if (!std::strcmp(name, "any")) mode = VerifyAny;
  else if (!std::strcmp(name, "dsa")) mode = VerifyDsa;
  else if (!std::strcmp(name, "md5")) mode = VerifyMd5;
  else return false;
  return true;
}

// Takes two digits at a time. The loop also stops at a single digit left over, which the final
// test refuses: "0aF" gives one byte, then fails on the F. An empty text succeeds with no bytes,
// so the caller has to check the size.
bool ParseHex(const char* text, std::string& bytes) {
  bytes.clear();
  for (; text[0] && text[1]; text += 2) {
    const int high = HexDigitValue(text[0]), low = HexDigitValue(text[1]);
    if (high < 0 || low < 0) return false;
    // "a5" gives 10 << 4 | 5, which is 165.
    bytes += static_cast<char>(high << 4 | low);
  }
  return text[0] == '\0';
}

const char* KindName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::TextDsa: return "TextDsa";
    case SignatureKind::BinaryDsa: return "BinaryDsa";
    case SignatureKind::TextMd5: return "TextMd5";
  }
  // Reached only by a value outside the three enumerators.
  return "?";
}

int Report(VerifyOutcome outcome, const SignatureFinding& finding) {
  // Without a trailer there is no kind or length to show; any other outcome means one was found.
  if (outcome != VerifyOutcome::NoTrailer) {
    std::printf("kind: %s\nsigned length: %u\n", KindName(finding.kind), finding.signedLength);
  }
  for (const Refusal& r : kRefusals) {
    if (r.outcome == outcome) {
      std::printf("%s%s\n", outcome == VerifyOutcome::Valid ? "" : "refused: ", r.reason);
      return r.exitCode;
    }
  }
  // Only an outcome without a row in kRefusals gets here; it must not pass for success.
  return kExitInput;
}

// Checks the arguments first, then the expected value, the key and the file, and returns at the
// first failure, so one run reports one problem. Only when all are usable does the verification
// itself run and Report choose the exit code.
int RunVerify(int argc, char** argv) {
  // A null pointer records that an option was not given, which later selects the default
  // behaviour.
  const char *modeName = "any", *marker = nullptr, *expectedHex = nullptr, *keyPath = nullptr;
  const Option options[] = {{"--mode", "a mode", &modeName},
                            {"--marker", "a marker", &marker},
                            {"--expected", "hex digits", &expectedHex},
                            {"--key", "a file name", &keyPath}};
  std::vector<const char*> files;
  if (const auto exit = ParseArguments(argc, argv, options, files, 1, PrintHelp)) return *exit;
  int32_t mode;
  if (files.empty() || !ParseMode(modeName, mode)) return UsageError(PrintHelp);
  const char* path = files[0];
  std::string expected;
  // The 16 bytes of a digest are 32 digits in md5 mode; in the other two modes the 40 bytes of a
  // signature are 80.
  const size_t expectedSize = mode == VerifyMd5 ? kDigestSize : kStoredValueSize;
  if (expectedHex && (!ParseHex(expectedHex, expected) || expected.size() != expectedSize)) {
    std::fprintf(stderr, "qdbtool verify: --expected needs %zu hex digits\n", 2 * expectedSize);
    return kExitInput;
  }
  DsaKeyBytes key;
  if (keyPath != nullptr) {
    std::string pem;
    // The error string lives only as long as this if statement, so it is printed inside it.
    if (std::string error; !ReadFileBytes(keyPath, pem, error)) {
      std::fprintf(stderr, "qdbtool verify: %s\n", error.c_str());
      return kExitIo;
    }
    if (!LoadPublicKey(pem, &key)) {
      std::fprintf(stderr, "qdbtool verify: %s is not a PEM DSA public key\n", keyPath);
      return kExitInput;
    }
  }
  // A file that cannot be read is an I/O failure, not a refusal.
  if (std::string contents, error; !ReadFileBytes(path, contents, error)) {
    std::fprintf(stderr, "qdbtool verify: %s\n", error.c_str());
    return kExitIo;
  }
  // The contents read above were only a test of readability and are gone by now; the verification
  // is given the path.
  SignatureFinding finding;
  // A null expected value means that none was given, and without --key the built-in key is used.
  // `expected` and `key` have to outlive this call, which gets pointers into the former.
  const VerifyOutcome outcome = CheckFileSignature(
      Platform::Default(), path,
      expectedHex ? reinterpret_cast<const uint8_t*>(expected.data()) : nullptr, mode, marker,
      keyPath ? key.view() : BuiltInPublicKey(), &finding);
  return Report(outcome, finding);
}

// Constructed during static initialisation, which hands over the command's name, usage, summary
// and entry function without a call from elsewhere in this code.
const CommandRegistration kVerify({"verify", kUsage, "check a file's signature and say why it fails",
                                   RunVerify});

}  // namespace
}  // namespace qdb::tool
