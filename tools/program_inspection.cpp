/*
 * Prints what a program's file holds and whether it would pass the updater's own start-up check.
 * The stages run in order and each needs the one before: the format decides on the version
 * resource, the key search yields the key, and the signature is checked under that key. Output
 * appears as the stages go, so an early return leaves the lines already printed.
 */
#include "tools/program_inspection.h"

#include <cstdio>

#include "platform/platform.h"
#include "signature/file_verification.h"
#include "tools/built_in_key.h"
#include "tools/command.h"
#include "tools/program_file.h"

namespace qdb::tool {
namespace {

const char* KindName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::TextDsa: return "TextDsa";
    case SignatureKind::BinaryDsa: return "BinaryDsa";
    case SignatureKind::TextMd5: return "TextMd5";
  }
  return "?";
}

const char* RefusalReason(VerifyOutcome outcome) {
  switch (outcome) {
    case VerifyOutcome::Valid: return "";
    case VerifyOutcome::NoTrailer: return "no signature trailer";
    case VerifyOutcome::KindNotAccepted: return "the trailer is not a DSA signature";
    case VerifyOutcome::ExpectedDiffers: return "stored value differs from the expected one";
    case VerifyOutcome::ContentUnreadable: return "signed content cannot be read";
    case VerifyOutcome::DigestDiffers: return "digest differs";
    case VerifyOutcome::SignatureInvalid: return "signature does not verify under the built-in key";
  }
  return "?";
}

// A version resource that cannot be read is reported with its reason and does not affect the exit
// code.
void PrintVersionResource(const std::string& file) {
  VersionResource version;
  std::string error;
  if (!ReadVersionResource(file, version, error)) {
    std::printf("version resource: none (%s)\n", error.c_str());
    return;
  }
  std::printf("version resource:\n  file version     %s\n  product version  %s\n",
              version.fileVersion.c_str(), version.productVersion.c_str());
  for (const auto& [name, value] : version.strings) {
    std::printf("  %-16s %s\n", name.c_str(), value.c_str());
  }
}

}  // namespace

bool IsProgramFile(const std::string& file) { return !ProgramFormat(file).empty(); }

int InspectProgram(const char* path, const std::string& file) {
  const std::string format = ProgramFormat(file);
  std::printf("program: %s, %zu bytes\n", format.c_str(), file.size());
  if (format != "ELF") PrintVersionResource(file);
  DsaKeyBytes key;
  const KeySearch search = FindBuiltInKey(file, key);
  // The signature is checked under the key found in the file itself, so without exactly one key
  // the inspection ends here.
  if (search != KeySearch::Found) {
    std::printf("built-in key: %s\n", search == KeySearch::None
                                          ? "none (not an updater)"
                                          : "more than one different key (not one updater)");
    return kExitInput;
  }
  std::printf("built-in key: SHA-256 %s\n", KeyFingerprint(key.view()).c_str());
  // The check the updater makes of its own file at start.
  SignatureFinding finding;
  // The key came from the bytes in file, while this check is given path; both must stand for the
  // same file or the verdict means nothing.
  const VerifyOutcome outcome = CheckFileSignature(Platform::Default(), path, nullptr, VerifyDsa,
                                                   nullptr, key.view(), &finding);
  // This comes before the first use of finding, whose kind and length describe a trailer. An
  // unsigned file gets 1, apart from the kExitInput of a refused one.
  if (outcome == VerifyOutcome::NoTrailer) {
    std::printf("trailer: none (unsigned)\nself-check: refused: no signature trailer\n");
    return 1;
  }
  std::printf("trailer: %s, signed length %u\n", KindName(finding.kind), finding.signedLength);
  if (outcome != VerifyOutcome::Valid) {
    std::printf("self-check: refused: %s (the updater would refuse itself with result 2)\n",
                RefusalReason(outcome));
    return kExitInput;
  }
  std::printf("self-check: valid (the updater accepts its own file)\n");
  return kExitOk;
}

}  // namespace qdb::tool
