// The message language and the message table: choosing Czech or English,
// loading a message as ANSI text, and filling in its placeholders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qdb {

// The two languages the message table has.
inline constexpr uint16_t kLanguageCzech = 1029;
inline constexpr uint16_t kLanguageEnglish = 1033;

// The message language for the user's default language.
uint16_t ChooseLanguage(Platform& platform);

// Czech for Czech and Slovak (by the low 16 bits), English for all others.
uint16_t FoldLanguage(uint32_t languageId);

// Loads message `id` in `language` from the string tables of `module` into
// `buffer` as zero-terminated ANSI text. Returns the message's length in
// UTF-16 units, or 0 when the table lacks it, leaving `buffer` untouched.
// A text that does not fit beside its terminator loads as the empty text.
uint32_t LoadMessage(Platform& platform, ModuleHandle module, uint32_t id,
                     char* buffer, uint32_t bufferSize, uint16_t language);

// Replaces every occurrence of `placeholder` in `text` by `value`. Text that
// already holds a value containing the placeholder is not expanded twice.
void ReplacePlaceholder(std::string& text, const char* placeholder,
                        const char* value);

}  // namespace qdb
