// The updater's command line: /silent, /sfxstorage <folder>, /lang <code>.
#pragma once

#include <string>
#include <vector>

#include "updater/run_state.h"

namespace qdb {

// Splits the text after the program's name into tokens. Only printable ASCII
// other than space makes up a token; a double quote at a token's start keeps
// everything up to the next quote together. There is no escape character.
std::vector<std::string> SplitCommandLine(const char* text);

// Sets the silent flag, storage folder and message language of `state` from
// the options in `text`; anything unrecognised or incomplete is ignored.
void ParseCommandLine(const char* text, RunState& state);

// The arguments that make the updater read `folder` as its storage folder
// whatever `tokens` hold: /sfxstorage and `folder` first, where no option
// can take either as its value, then `tokens` without their /sfxstorage
// options and the values those take. Every other option reads as in
// `tokens`.
std::vector<std::string> WithStorageFolder(const std::vector<std::string>& tokens,
                                           const std::string& folder);

// The language that a /lang value names: one of the updater's codes ("cze",
// "eng", "ger", ...) or a language number, in hexadecimal ("405" is Czech).
// Anything else is read as far as it makes a hexadecimal number.
uint32_t LanguageFromCode(const std::string& code);
// True when `code` is one of those codes or wholly a hexadecimal number
// starting with a digit ("405", "0x405").
bool IsLanguageCode(const std::string& code);

// The inverse of SplitCommandLine for arguments without double quotes: joins
// them with spaces, quoting those that are empty or would be split.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace qdb
