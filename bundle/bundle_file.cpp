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

// Where the signed content ends: before the trailer, or at the end of a
// bundle not signed yet (before its certificate table when it was given an
// Authenticode signature first).
uint32_t ContentEnd(const char* path, const std::string& file,
                    std::optional<SignatureFinding>& trailer) {
  SignatureFinding finding;
  if (DetectSignatureTrailer(Platform::Default(), path, nullptr, &finding.kind,
                             &finding.signedLength)) {
    trailer = finding;
    return finding.signedLength;
  }
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(const_cast<char*>(file.data())),
              static_cast<uint32_t>(std::min<size_t>(file.size(), UINT32_MAX)));
  PeSignatureFields fields;
  if (ReadPeSignatureFields(stream, &fields) && fields.tableSize != 0 &&
      fields.tableOffset < file.size()) {
    return fields.tableOffset;
  }
  return static_cast<uint32_t>(std::min<size_t>(file.size(), UINT32_MAX));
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

bool IsBundleFile(const char* path, const std::string& file) {
  if (ProgramFormat(file).empty()) return false;
  std::optional<SignatureFinding> trailer;
  const uint32_t end = ContentEnd(path, file, trailer);
  return end >= kPayloadFooterSize && end <= file.size() &&
         std::memcmp(file.data() + end - kPayloadFooterSize, kPayloadMagic,
                     sizeof kPayloadMagic) == 0;
}

BundleReport ExamineBundle(const char* path, const std::string& file, EntryReceiver* receiver) {
  BundleReport report;
  report.format = ProgramFormat(file);
  report.size = file.size();
  report.updaterName = report.format == "ELF" ? kLinuxUpdaterName : kWindowsUpdaterName;
  const uint32_t end = ContentEnd(path, file, report.trailer);
  FileStream stream(Platform::Default());
  if (!stream.Open(path)) {
    report.payload = PayloadError::kUnreadable;
    return report;
  }
  report.payload = ReadPayloadIndex(stream, end, report.updaterName, report.entries);
  // The stub is what comes before the first entry; it checks the whole file
  // under the key built into it.
  size_t stubEnd = end;
  if (!report.entries.empty()) {
    stubEnd = report.entries[0].dataOffset - kEntryHeaderSize - report.entries[0].name.size();
  }
  report.stubMarked = CarriesStubMark(std::string_view(file).substr(0, stubEnd));
  DsaKeyBytes key;
  if (FindBuiltInKey(std::string_view(file).substr(0, stubEnd), key) == KeySearch::Found) {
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
