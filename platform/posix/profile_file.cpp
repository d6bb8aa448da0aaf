/*
 * Turns INI text into a map of sections and keys, looks values up in it and copies them into
 * caller buffers. ParseProfileFile goes through the text line by line and passes usable pairs to
 * ProfileSections. Add and Find both build their map keys with NameKey, so differences in case or
 * outer blanks cancel out.
 */
#include "platform/posix/profile_file.h"

#include <algorithm>
#include <cstring>

#include "platform/text_match.h"

namespace qdb {
namespace {

std::string NameKey(std::string_view name) { return FoldCase(TrimBlanks(name)); }

std::string_view Unquote(std::string_view value) {
  // The size check keeps a lone quote from pairing with itself. Only one pair goes: ""a"" becomes
  // "a".
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

void ProfileSections::Add(std::string_view section, std::string_view key,
                          std::string_view value) {
  // try_emplace leaves an existing value alone, so the first one wins. A repeated section still
  // adds keys the earlier one lacked.
  sections_[NameKey(section)].try_emplace(NameKey(key), value);
}

std::optional<std::string> ProfileSections::Find(std::string_view section,
                                                 std::string_view key) const {
  auto found = sections_.find(NameKey(section));
  if (found == sections_.end()) return std::nullopt;
  auto value = found->second.find(NameKey(key));
  if (value == found->second.end()) return std::nullopt;
  return value->second;
}

ProfileSections ParseProfileFile(std::string_view text) {
  ProfileSections sections;
  std::optional<std::string> section;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Blanks may stand before the CR, so the line is trimmed again once it is gone.
    if (line.ends_with('\r')) line = TrimBlanks(line.substr(0, line.size() - 1));
    if (line.starts_with('[')) {
      size_t close = line.find(']');
      // A header without ']' leaves no section open, so the lines below it are skipped until a
      // complete header.
      section.reset();
      if (close != std::string_view::npos) section = std::string(line.substr(1, close - 1));
      continue;
    }
    size_t equals = line.find('=');
    if (!section || line.starts_with(';') || equals == std::string_view::npos) continue;
    sections.Add(*section, line.substr(0, equals),
                 Unquote(TrimBlanks(line.substr(equals + 1))));
  }
  return sections;
}

uint32_t CopyProfileString(std::string_view value, char* buffer,
                           uint32_t bufferSize) {
  // With a size of 0, bufferSize - 1 would wrap to the largest uint32_t.
  if (bufferSize == 0) return 0;
  uint32_t length =
      static_cast<uint32_t>(std::min<size_t>(value.size(), bufferSize - 1));
  std::memcpy(buffer, value.data(), length);
  buffer[length] = '\0';
  return length;
}

uint32_t CopyProfileValue(const std::optional<std::string>& value,
                          const char* defaultValue, char* buffer,
                          uint32_t bufferSize) {
  const std::string_view text = value ? std::string_view(*value)
                                      : std::string_view(defaultValue ? defaultValue : "");
  return CopyProfileString(text, buffer, bufferSize);
}

}  // namespace qdb
