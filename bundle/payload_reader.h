// Reads a bundle's payload: outside input even after the file's signature
// has been checked, so every field is checked before it is used, and memory
// stays bounded whatever the sizes say.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bundle/payload_format.h"

namespace qdb {

class ByteStream;

enum class PayloadError {
  kNone,
  kUnreadable,     // the file could not be read where the payload says
  kNoFooter,       // no footer magic before the end of the signed content
  kBadFooter,      // offsets that do not meet the footer, reserved not 0
  kBadEntryCount,  // 0, or more than 4096
  kEntryOutside,   // an entry reaches past the payload (also: fewer entries than counted)
  kBadName,        // not a plain file name
  kDuplicateName,  // equal to an earlier name in another letter case, or the same
  kNotUpdater,     // entry 0 is not the updater
  kBadMethod,      // neither stored nor deflated
  kBadSize,        // stored with two sizes, or inflating to 4 GiB or more
  kTrailingBytes,  // more than 7 bytes, or bytes other than 0, after the entries
  kBadData,        // a deflated entry that does not inflate to exactly its size
  kSinkFailed,     // the receiver of an entry's bytes refused them
};

// A short English reason, for qdbtool's reports.
const char* PayloadErrorText(PayloadError error);

// Receives an entry's original bytes in order, a piece at a time.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  // False stops the extraction with kSinkFailed.
  virtual bool Write(const uint8_t* data, uint32_t size) = 0;
};

// Checks the footer that ends the signed content at `contentEnd` and every
// entry header, and lists the entries; entry 0 must be named `updaterName`.
// Data is not read here: only its place. On failure `entries` holds the
// entries checked before the faulty one.
PayloadError ReadPayloadIndex(ByteStream& stream, uint32_t contentEnd,
                              std::string_view updaterName, std::vector<PayloadEntry>& entries);

// Streams one entry of that index into `sink` in pieces of at most 64 KiB,
// inflating a deflated one, which must give exactly originalSize bytes from
// exactly storedSize bytes.
PayloadError ExtractEntry(ByteStream& stream, const PayloadEntry& entry, EntrySink& sink);

}  // namespace qdb
