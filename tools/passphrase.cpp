#include "tools/passphrase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform.h"
#include "tools/exit_codes.h"
#include "platform/console.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

// Reads descriptor `fd` up to its first LF, its end, or one byte past the
// longest passphrase: a source that never ends (3</dev/zero) ends the read.
// -1 with errno set on a read error, 0 when the source held nothing, 1 for a line.
int ReadLine(int fd, std::string& line) {
  Platform& platform = Platform::Default();
  line.clear();
  for (char c; line.size() <= kLongestPassphrase; line += c) {
    const int got = platform.ReadFile(fd, &c, 1);
    if (got < 0) return -1;
    if (got == 0) return line.empty() ? 0 : 1;
    if (c == '\n') return 1;
  }
  return 1;
}

// A line as a passphrase: the line-end rules of its source applied, and
// what OpenSSL would not take the same way refused. kExitOk or kExitInput.
int TakeLine(const char* command, const char* source, std::string& line, bool dropCarriageReturn) {
  if (dropCarriageReturn && line.ends_with('\r')) line.pop_back();
  if (line.size() > kLongestPassphrase) {
    return Refuse(command, source,
                  "a passphrase is at most " + std::to_string(kLongestPassphrase) +
                      " bytes (OpenSSL reads no more)",
                  kExitInput);
  }
  if (line.find('\0') != std::string::npos) {
    return Refuse(command, source, "the passphrase holds a NUL byte", kExitInput);
  }
  return kExitOk;
}

// file:PATH or fd:N, and the descriptor at a terminal without echo.
int ReadFromDescriptor(const char* command, const char* source, int fd, bool dropCarriageReturn,
                       std::string& passphrase) {
  const bool terminal = IsTerminal(fd);
  int got;
  {
    HiddenInput hidden(fd);
    got = ReadLine(fd, passphrase);
  }
  if (got < 0) return Refuse(command, source, std::strerror(errno), kExitIo);
  if (got == 0) return Refuse(command, source, "holds no passphrase", kExitInput);
  return TakeLine(command, source, passphrase, dropCarriageReturn || terminal);
}

int ReadFromFile(const char* command, const char* source, const char* path, std::string& passphrase) {
  Platform& platform = Platform::Default();
  const int fd = platform.OpenReadOnly(path);
  if (fd < 0) {
    PrintError(command, "cannot read %s: %s", path, std::strerror(errno));
    return kExitIo;
  }
  const int code =
      ReadFromDescriptor(command, source, fd, kTextModeFoldsCarriageReturn, passphrase);
  platform.CloseFile(fd);
  return code;
}

}  // namespace

int ReadPassphrase(const char* command, const char* source, std::string& passphrase) {
  const std::string_view text(source);
  const std::string rest(text.substr(text.find(':') + 1));
  if (text.starts_with("file:")) return ReadFromFile(command, source, rest.c_str(), passphrase);
  if (text.starts_with("env:")) {
    const char* value = std::getenv(rest.c_str());
    if (value == nullptr) return Refuse(command, source, "no such environment variable", kExitInput);
    passphrase = value;
    return TakeLine(command, source, passphrase, false);
  }
  if (text.starts_with("fd:")) {
    char* end = nullptr;
    const long fd = std::strtol(rest.c_str(), &end, 10);
    if (rest.empty() || *end != '\0' || fd < 0 || fd > 1 << 20) {
      return Refuse(command, source, "not a descriptor number", kExitUsage);
    }
    return ReadFromDescriptor(command, source, static_cast<int>(fd), false, passphrase);
  }
  return Refuse(command, source, "a passphrase source is file:PATH, env:VAR or fd:N", kExitUsage);
}

bool CanAskPassphrase() { return IsTerminal(0); }

int AskPassphrase(const char* command, const std::string& prompt, bool confirm,
                  std::string& passphrase) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  if (const int code = ReadFromDescriptor(command, "the terminal", 0, true, passphrase)) return code;
  if (!confirm) return kExitOk;
  std::string again;
  std::fprintf(stderr, "Verifying - %s", prompt.c_str());
  std::fflush(stderr);
  if (const int code = ReadFromDescriptor(command, "the terminal", 0, true, again)) return code;
  if (again == passphrase) return kExitOk;
  PrintError(command, "the passphrases do not match");
  return kExitInput;
}

}  // namespace qdb::tool
