/*
 * Turns the environment's locale name into a Windows language identifier: MessageLocale finds the
 * name, and LanguageFromLocale looks up its language part in a small table.
 */
#include "platform/posix/locale_language.h"

#include <cstdlib>

namespace qdb {

uint16_t LanguageFromLocale(std::string_view locale) {
  struct Mapping {
    std::string_view code;
    uint16_t language;
  };
  static constexpr Mapping kMappings[] = {
      {"cs", 0x0405}, {"sk", 0x041B}, {"de", 0x0407}, {"es", 0x040A},
      {"fr", 0x040C}, {"it", 0x0410}, {"nl", 0x0413}, {"pl", 0x0415},
  };
  // The language code ends at the territory, codeset or modifier.
  std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
  for (const Mapping& mapping : kMappings) {
    // The whole code must match, case included, so "csb_PL" is not taken for "cs".
    if (code == mapping.code) return mapping.language;
  }
  return 0x0409;
}

std::string_view MessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

}  // namespace qdb
