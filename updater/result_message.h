// The one message box that ends every update run: caption, icon and body
// from the message table, with the run's values in place of the placeholders.
#pragma once

#include <cstdint>
#include <string>

#include "package/part_records.h"
#include "updater/run_report.h"
#include "platform/platform.h"

namespace qdb {

struct ResultMessage {
  std::string caption;
  std::string text;
  uint32_t style = 0;
};

ResultMessage ComposeResultMessage(Platform& platform, ModuleHandle module,
                                   uint16_t language, const RunReport& report,
                                   PartRecordTable& parts);

// "0312-01" for 0x031201: bits 8..23, then bits 0..7.
std::string DatabaseVersionText(PackageVersion version);

}  // namespace qdb
