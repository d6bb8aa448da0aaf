#include "bundle/bundle_file.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "signature/pe_image.h"
#include "signature/trailer.h"
#include "stream/byte_stream.h"
#include "signature/built_in_key.h"
#include "signature/program_file.h"
#include "bundle/program_role.h"

namespace qdb {
namespace {

// Where the signed content of the file `stream` reads ends: before the
// trailer, or at the end of a bundle not signed yet (before its certificate
// table when it was given an Authenticode signature first).
uint32_t ContentEnd(const char* path, ByteStream& stream, std::optional<SignatureFinding>& trailer) {
  SignatureFinding finding;
  if (DetectSignatureTrailer(Platform::Default(), path, nullptr, &finding.kind,
                             &finding.signedLength)) {
    trailer = finding;
    return finding.signedLength;
  }
  PeSignatureFields fields;
  if (ReadPeSignatureFields(stream, &fields) && fields.tableSize != 0 &&
      fields.tableOffset < stream.GetSize()) {
    return fields.tableOffset;
  }
  return stream.GetSize();
}

// Checks each entry's data, handing it to `receiver` when there is one.
class DataCheck : public EntrySink {
 public:
  bool Write(const uint8_t*, uint32_t) override { return true; }
};

PayloadError ReadEntries(ByteStream& stream, const std::vector<PayloadEntry>& entries,
                         EntryReceiver* receiver) {
  DataCheck check;
  for (const PayloadEntry& entry : entries) {
    EntrySink* sink = receiver ? receiver->Begin(entry) : &check;
    if (sink == nullptr) return PayloadError::kSinkFailed;
    if (const PayloadError error = ExtractEntry(stream, entry, *sink); error != PayloadError::kNone) {
      return error;
    }
    if (receiver && !receiver->End()) return PayloadError::kSinkFailed;
  }
  return PayloadError::kNone;
}

}  // namespace

bool IsBundleFile(const char* path, const std::string& head) {
  if (ProgramFormat(head).empty()) return false;
  FileStream stream(Platform::Default());
  if (!stream.Open(path)) return false;
  std::optional<SignatureFinding> trailer;
  const uint32_t end = ContentEnd(path, stream, trailer);
  uint8_t magic[sizeof kPayloadMagic];
  uint32_t got = 0;
  return end >= kPayloadFooterSize &&
         stream.Seek(static_cast<int32_t>(end - kPayloadFooterSize), SeekOrigin::Begin) ==
             end - kPayloadFooterSize &&
         stream.Read(magic, sizeof magic, &got) && got == sizeof magic &&
         std::memcmp(magic, kPayloadMagic, sizeof magic) == 0;
}

BundleReport ExamineBundle(const char* path, const std::string& head, EntryReceiver* receiver) {
  BundleReport report;
  report.format = ProgramFormat(head);
  report.updaterName = report.format == "ELF" ? kLinuxUpdaterName : kWindowsUpdaterName;
  FileStream stream(Platform::Default());
  if (!stream.Open(path)) {
    report.payload = PayloadError::kUnreadable;
    return report;
  }
  report.size = stream.GetSize();
  const uint32_t end = ContentEnd(path, stream, report.trailer);
  report.payload = ReadPayloadIndex(stream, end, report.updaterName, report.entries);
  // The stub is what comes before the first entry; it checks the whole file
  // under the key built into it.
  uint32_t stubEnd = end;
  if (!report.entries.empty()) {
    stubEnd = static_cast<uint32_t>(report.entries[0].dataOffset - kEntryHeaderSize -
                                    report.entries[0].name.size());
  }
  report.stubMarked = CarriesStubMark(stream, stubEnd);
  DsaKeyBytes key;
  if (FindBuiltInKey(stream, stubEnd, key) == KeySearch::Found) {
    report.fingerprint = KeyFingerprint(key.view());
    SignatureFinding finding;
    report.outcome = CheckFileSignature(Platform::Default(), path, nullptr, VerifyMode::Dsa, nullptr,
                                        key.view(), &finding);
    // The stub takes its payload's end from a binary trailer only.
    if (report.outcome == VerifyOutcome::Valid && finding.kind != SignatureKind::BinaryDsa) {
      report.outcome = VerifyOutcome::KindNotAccepted;
    }
  }
  // As the stub, nothing is written for a file it would refuse.
  if (report.payload == PayloadError::kNone) {
    const bool extracts = report.stubMarked && report.outcome == VerifyOutcome::Valid;
    report.payload = ReadEntries(stream, report.entries, extracts ? receiver : nullptr);
  }
  return report;
}

}  // namespace qdb
