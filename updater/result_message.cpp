/*
 * Turns the outcome of a run into the caption, icon and text of its closing message. The result
 * code picks the message ids, the texts are loaded in the requested language, and then each
 * placeholder is replaced with a value from the report or the part records. When no body can be
 * loaded, the bare result code is shown instead.
 */
#include "updater/result_message.h"

#include <cstdio>
#include <vector>

#include "updater/messages.h"

namespace qdb {
namespace {

constexpr uint32_t kCaptionError = 128;
constexpr uint32_t kCaptionMessage = 129;
constexpr uint32_t kBodyUpdated = 256;
constexpr uint32_t kBodyAlreadyCurrent = 257;
constexpr uint32_t kTextBufferSize = 0x8000;

// The format must take exactly one unsigned 32-bit argument, since the compiler cannot check a
// format passed in as a variable against it.
std::string Format(const char* format, uint32_t value) {
  char text[256];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string SetupVersionText(int32_t version) {
  char text[256];
  std::snprintf(text, sizeof text, "4.1.%d", version);
  return text;
}

std::string LoadText(Platform& platform, ModuleHandle module, uint32_t id,
                     uint16_t language) {
  // The buffer starts zeroed because LoadMessage leaves it alone when the message is absent. The
  // result is then an empty string, which ComposeResultMessage tests for.
  std::vector<char> buffer(kTextBufferSize, '\0');
  LoadMessage(platform, module, id, buffer.data(), kTextBufferSize, language);
  return buffer.data();
}

uint32_t BodyId(const RunReport& report) {
  // Result codes double as offsets into the message table, so the two must be renumbered together:
  // kInstallFailed is 6 and gives 256 + 6 = 262.
  if (report.result != kCompleted) return kBodyUpdated + report.result;
  return report.secondCallMade ? kBodyUpdated : kBodyAlreadyCurrent;
}

}  // namespace

std::string DatabaseVersionText(PackageVersion version) {
  char text[256];
  std::snprintf(text, sizeof text, "%04X-%02X",
                static_cast<unsigned>((version >> 8) & 0xFFFF),
                static_cast<unsigned>(version & 0xFF));
  return text;
}

ResultMessage ComposeResultMessage(Platform& platform, ModuleHandle module,
                                   uint16_t language, const RunReport& report,
                                   PartRecordTable& parts) {
  // Relies on the order of UpdateResult: only codes below 2 count as success.
  const bool success = report.result < kArchiveDamaged;
  ResultMessage message;
  message.caption = LoadText(platform, module,
                             success ? kCaptionMessage : kCaptionError, language);
  message.style = success ? kMessageIconInformation : kMessageIconError;
  message.text = LoadText(platform, module, BodyId(report), language);
  if (message.text.empty()) {
    message.text = Format("Error: 0x%08X", static_cast<uint32_t>(report.result));
  }

  const PackageVersion installed = parts.qdb().installedVersion;
  // Unused placeholders do no harm, so the full list is applied to every body. None of the values
  // contains a percent sign, so an earlier replacement cannot create a match for a later one.
  const std::string values[][2] = {
      {"%OLDVER%", installed == kNoVersion ? "?" : DatabaseVersionText(installed)},
      {"%NEWVER%", DatabaseVersionText(parts.qdb().packagedVersion)},
      {"%NSVER%", SetupVersionText(parts.setup().packagedVersion)},
      {"%OSVER%", SetupVersionText(report.installedSetupVersion)},
      {"%SIERROR%", Format("0x%08X", static_cast<uint32_t>(report.setupReturn))},
      {"%STERROR%", Format("0x%08X", report.setupStatus)},
      {"%LEERROR%", Format("0x%08X", report.setupError)},
  };
  for (const auto& [placeholder, value] : values) {
    ReplacePlaceholder(message.text, placeholder.c_str(), value.c_str());
  }
  return message;
}

}  // namespace qdb
