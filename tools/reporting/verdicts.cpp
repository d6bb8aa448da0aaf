#include "tools/reporting/verdicts.h"

#include "tools/exit_codes.h"

namespace qdb::tool {
namespace {

constexpr Refusal kRefusals[] = {
    {VerifyOutcome::Valid, kExitOk, "valid"},
    {VerifyOutcome::NoTrailer, 1, "no signature trailer"},
    {VerifyOutcome::KindNotAccepted, 2, "kind not accepted in this mode"},
    {VerifyOutcome::ExpectedDiffers, 3, "stored value differs from the expected one"},
    {VerifyOutcome::DigestDiffers, 4, "digest differs"},
    {VerifyOutcome::SignatureInvalid, 5, "signature does not verify"},
    {VerifyOutcome::ContentUnreadable, 6, "signed content cannot be read"},
};

}  // namespace

std::span<const Refusal> Refusals() { return kRefusals; }

const Refusal& RefusalFor(VerifyOutcome outcome) {
  for (const Refusal& r : kRefusals) {
    if (r.outcome == outcome) return r;
  }
  return kRefusals[0];  // every outcome is in the table
}

const char* KindName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::TextDsa: return "TextDsa";
    case SignatureKind::BinaryDsa: return "BinaryDsa";
    case SignatureKind::TextMd5: return "TextMd5";
  }
  return "?";
}

}  // namespace qdb::tool
