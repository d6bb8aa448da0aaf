/*
 * Turns the updater's command-line text into tokens, applies the options among them to the run
 * state, and builds such text from arguments. ParseCommandLine and WithStorageFolder both walk the
 * tokens through ForEachOption, so they agree on which token is an option and which is a value. A
 * change to that walk therefore changes both what the updater reads and what is passed on to it.
 * JoinCommandLine uses the same character test as SplitCommandLine to decide what needs quotes.
 */
#include "updater/command_line.h"

#include <cstdint>
#include <cstring>

#include "updater/messages.h"
#include "platform/runtime_number.h"

namespace qdb {
namespace {

bool IsTokenCharacter(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

// Empty text is refused too, so that JoinCommandLine writes it as a quoted pair instead of losing
// it.
bool IsTokenText(const std::string& text) {
  for (unsigned char byte : text) {
    if (!IsTokenCharacter(byte)) return false;
  }
  return !text.empty();
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `token` is an option (first byte '-' or '/') named `name` ("/silent").
bool IsOption(const std::string& token, const char* name) {
  if (token.size() != std::strlen(name)) return false;
  // Starts at 1 because ForEachOption has already checked the prefix; this is how "-silent"
  // matches "/silent".
  for (size_t i = 1; i < token.size(); ++i) {
    if (LowerAscii(token[i]) != LowerAscii(name[i])) return false;
  }
  return true;
}

enum class Option { kSilent, kStorageFolder, kLanguage };

// Walks `tokens` as the updater reads them and calls take(option, at,
// count) for each of its options: the option's token at `at`, `count`
// tokens with its value (1 when it has none: /silent, or an option that
// ends the list). A token taken as a value is never an option.
template <typename Take>
void ForEachOption(const std::vector<std::string>& tokens, Take take) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty() || (token[0] != '/' && token[0] != '-')) continue;
    const size_t withValue = i + 1 < tokens.size() ? 2 : 1;
    if (IsOption(token, "/silent")) {
      take(Option::kSilent, i, size_t{1});
    } else if (IsOption(token, "/sfxstorage")) {
      take(Option::kStorageFolder, i, withValue);
      // Steps over the value: in "/sfxstorage /silent" the second token is the folder and sets no
      // silent flag.
      i += withValue - 1;
    } else if (IsOption(token, "/lang")) {
      take(Option::kLanguage, i, withValue);
      i += withValue - 1;
    }
  }
}

struct LanguageCode {
  const char* code;
  uint16_t languageId;
};

constexpr LanguageCode kLanguageCodes[] = {
    {"cze", 1029}, {"eng", 1033}, {"esp", 1034}, {"ita", 1040},
    {"svk", 1051}, {"ger", 1031}, {"deu", 1031}, {"fre", 1036},
    {"dut", 1043}, {"por", 2070}, {"pol", 1045},
};

const LanguageCode* FindLanguageCode(const std::string& code) {
  for (const LanguageCode& entry : kLanguageCodes) {
    if (code == entry.code) return &entry;
  }
  return nullptr;
}

}  // namespace

// The codes go first, since "deu" would otherwise be read as the number 0xDE. The mask keeps the
// low 16 bits: "10405" becomes 0x405, which is 1029.
uint32_t LanguageFromCode(const std::string& code) {
  if (const LanguageCode* entry = FindLanguageCode(code)) return entry->languageId;
  return HexToUnsigned(code.c_str()) & 0xFFFF;
}

bool IsLanguageCode(const std::string& code) {
  // The end pointer must reach the terminator, which rules out "405zz"; "0x" fails for having no
  // digits.
  const HexText number = ScanHexText(code.c_str());
  // A number starts with a digit: "de" is no language number.
  return FindLanguageCode(code) != nullptr ||
         (code[0] >= '0' && code[0] <= '9' && number.hasDigits && *number.end == '\0');
}

std::vector<std::string> SplitCommandLine(const char* text) {
  std::vector<std::string> tokens;
  const char* at = text == nullptr ? "" : text;
  while (*at != '\0') {
    if (!IsTokenCharacter(*at)) {
      ++at;
    } else if (*at == '"') {
      // The token starts after the quote, so a bare pair of quotes yields an empty token.
      const char* start = ++at;
      while (*at != '\0' && *at != '"') ++at;
      tokens.emplace_back(start, at);
      // Text may end without a closing quote, and the terminator must not be stepped over.
      if (*at == '"') ++at;
    } else {
      const char* start = at;
      while (IsTokenCharacter(*at)) ++at;
      tokens.emplace_back(start, at);
    }
  }
  return tokens;
}

void ParseCommandLine(const char* text, RunState& state) {
  const std::vector<std::string> tokens = SplitCommandLine(text);
  // Options apply in order, so the last value wins. One without a value has count 1 and leaves the
  // state alone.
  ForEachOption(tokens, [&](Option option, size_t at, size_t count) {
    if (option == Option::kSilent) {
      state.silent = true;
    } else if (count == 2 && option == Option::kStorageFolder) {
      state.storageFolder = tokens[at + 1];
    } else if (count == 2) {
      state.messageLanguage = FoldLanguage(LanguageFromCode(tokens[at + 1]));
    }
  });
}

std::vector<std::string> WithStorageFolder(const std::vector<std::string>& tokens,
                                           const std::string& folder) {
  std::vector<std::string> arguments = {"/sfxstorage", folder};
  // First token not yet copied. For "/sfxstorage a /silent /sfxstorage b c" it goes 0, 2, 5:
  // "/silent" is copied at the second storage option and "c" by the final insert.
  size_t from = 0;
  ForEachOption(tokens, [&](Option option, size_t at, size_t count) {
    if (option != Option::kStorageFolder) return;
    arguments.insert(arguments.end(), tokens.begin() + from, tokens.begin() + at);
    from = at + count;
  });
  arguments.insert(arguments.end(), tokens.begin() + from, tokens.end());
  return arguments;
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += IsTokenText(argument) ? argument : '"' + argument + '"';
  }
  return line;
}

}  // namespace qdb
