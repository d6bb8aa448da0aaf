#include "updater/messages.h"

#include <cstring>
#include <string>

#include "stream/little_endian.h"

namespace qdb {
namespace {

// Primary language (low 10 bits of a language id) to the id whose messages
// that user gets before folding.
struct PrimaryLanguage {
  uint16_t primary;
  uint16_t languageId;
};

constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {5, 1029},  {27, 1029}, {7, 1031},  {10, 1034},
    {12, 1036}, {16, 1040}, {19, 1043}, {21, 1045},
};

// Writes the entry's units as ANSI text with its terminator; a text that
// does not fit beside the terminator becomes the empty text.
void ConvertEntry(Platform& platform, const uint8_t* bytes, uint16_t count,
                  char* buffer, uint32_t bufferSize) {
  std::u16string units(count, u'\0');
  for (uint16_t i = 0; i < count; ++i) units[i] = LoadLe16(bytes + 2 * i);
  const uint32_t written =
      platform.ConvertToAnsi(units.data(), count, buffer, bufferSize - 1);
  buffer[written < bufferSize ? written : 0] = '\0';
}

void ReplaceAll(std::string& text, const char* from, const char* to) {
  const size_t fromLength = std::strlen(from);
  const size_t toLength = std::strlen(to);
  for (size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + toLength)) {
    text.replace(at, fromLength, to);
  }
}

}  // namespace

uint16_t ChooseLanguage(Platform& platform) {
  const uint16_t primary = platform.UserDefaultLanguage() & 0x3FF;
  uint16_t languageId = kLanguageEnglish;
  for (const PrimaryLanguage& entry : kPrimaryLanguages) {
    if (entry.primary == primary) languageId = entry.languageId;
  }
  return FoldLanguage(languageId);
}

uint16_t FoldLanguage(uint32_t languageId) {
  const uint16_t low = languageId & 0xFFFF;
  return low == 1029 || low == 1051 ? kLanguageCzech : kLanguageEnglish;
}

uint32_t LoadMessage(Platform& platform, ModuleHandle module, uint32_t id,
                     char* buffer, uint32_t bufferSize, uint16_t language) {
  const auto blockNumber = static_cast<uint16_t>((id >> 4) + 1);
  const ResourceBlock block =
      platform.FindStringBlock(module, blockNumber, language);
  if (block.data == nullptr || bufferSize == 0) return 0;
  // Walk the 16 entries; a block cut short ends the walk like an absent one.
  uint32_t offset = 0;
  for (uint32_t entry = 0; entry < 16; ++entry) {
    if (block.size - offset < 2) return 0;
    const uint16_t count = LoadLe16(block.data + offset);
    offset += 2;
    if (count == 0) continue;
    if ((block.size - offset) / 2 < count) return 0;
    if (entry == (id & 15)) {
      ConvertEntry(platform, block.data + offset, count, buffer, bufferSize);
      return count;
    }
    offset += 2u * count;
  }
  return 0;
}

void ReplacePlaceholder(std::string& text, const char* placeholder,
                        const char* value) {
  if (placeholder == nullptr || value == nullptr || *placeholder == '\0' ||
      std::strcmp(value, placeholder) == 0) {
    return;
  }
  // Undo values already in the text first, so they are not expanded again.
  if (std::strstr(value, placeholder) != nullptr &&
      text.find(value) != std::string::npos) {
    ReplaceAll(text, value, placeholder);
  }
  ReplaceAll(text, placeholder, value);
}

}  // namespace qdb
