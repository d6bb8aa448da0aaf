// The user's default language on Linux: the Windows language identifier of
// the locale the environment names.
#pragma once

#include <cstdint>
#include <string_view>

namespace qdb {

// The language identifier for a locale name such as "cs_CZ.UTF-8": the
// languages the updater maps, by their two-letter code; 0x0409 otherwise.
uint16_t LanguageFromLocale(std::string_view locale);

// The locale of messages: LC_ALL, then LC_MESSAGES, then LANG, the first
// that is set and not empty; "" when none is.
std::string_view MessageLocale();

}  // namespace qdb
