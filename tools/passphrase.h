// Passphrases as OpenSSL's -passin and -passout take them, so that a key
// encrypted by one tool opens in the other under the same source:
// file:PATH and fd:N give their first line without its LF (a CR before it
// stays, as OpenSSL keeps it on this system), env:VAR the variable's value.
// Without a source, a passphrase is asked for at the terminal, with echo off.
// Each function prints its own one-line error and returns the exit code to
// end with, or kExitOk.
#pragma once

#include <cstddef>
#include <string>

namespace qdb::tool {

// OpenSSL reads no more of a line than this, and opens no key under a longer
// passphrase: a longer one is refused rather than cut short.
constexpr size_t kLongestPassphrase = 1023;

int ReadPassphrase(const char* command, const char* source, std::string& passphrase);

// True when a passphrase can be asked for: standard input is a terminal.
bool CanAskPassphrase();

// Asks with `prompt` on stderr and reads the answer from the terminal
// without echo; with `confirm` asks again and refuses answers that differ.
int AskPassphrase(const char* command, const std::string& prompt, bool confirm,
                  std::string& passphrase);

}  // namespace qdb::tool
