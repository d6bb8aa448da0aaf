/*
 * Puts the results of a signature check into words and exit codes. One table links each outcome to
 * its code and reason, so whatever looks up a verdict here words it the same way.
 * AuthenticodeFirst adds the explanation for a PE file that was signed in the wrong order.
 */
#include "tools/reporting/verdicts.h"

#include "signature/pe_image.h"
#include "stream/byte_stream.h"
#include "tools/exit_codes.h"

namespace qdb::tool {
namespace {

// Valid has to stay first, because RefusalFor falls back to the first entry. A new outcome needs a
// row here, or it would be reported as valid.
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
  // Reached when the value matches none of the named kinds.
  return "?";
}

std::string AuthenticodeFirst(const std::string& file) {
  MemoryStream stream;
  // Read only: the stream takes a writable buffer.
  stream.Open(reinterpret_cast<uint8_t*>(const_cast<char*>(file.data())),
              static_cast<uint32_t>(file.size()));
  PeSignatureFields fields;
  // "" for a file whose PE fields cannot be read, such as an ELF file, and for a PE file with an
  // empty certificate table.
  if (!ReadPeSignatureFields(stream, &fields) || fields.tableSize == 0) return "";
  return "an Authenticode signature (certificate table at offset " +
         std::to_string(fields.tableOffset) + ", " + std::to_string(fields.tableSize) +
         " bytes) and no DSA signature before it; the DSA signature goes first: remove the "
         "Authenticode signature (osslsigncode remove-signature -in FILE -out UNSIGNED), sign "
         "UNSIGNED with qdbtool sign --kind binary, then sign it with Authenticode again";
}

}  // namespace qdb::tool
