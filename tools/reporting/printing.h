// Everything qdbtool prints goes through here, so text from outside the
// program is shown one way in every command: converted from the system's
// narrow text and written as this system writes text (platform/text_output.h),
// with its control characters escaped, so a file cannot forge or hide lines
// of a report on a terminal.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace qdb::tool {

// Text of the program's own, printed as it stands, line ends and all (the
// message box's text from the message table).
struct Verbatim {
  std::string_view text;
};

// `utf8` with every control character (C0, DEL, C1) and every bidirectional
// formatting character shown as \xNN or \uNNNN, and every byte that is not
// part of UTF-8 as \xNN. Backslashes stay: Windows paths are full of them.
std::string EscapeControls(std::string_view utf8);

namespace printing {

// A printf argument made ready: a string becomes UTF-8 with its control
// characters escaped (a narrow one is the system's text, a UTF-16 one comes
// from a file); a number stays as it is.
std::string Prepared(std::string_view narrow);
std::string Prepared(std::u16string_view utf16);
std::string Prepared(Verbatim own);
inline std::string Prepared(const char* narrow) { return Prepared(std::string_view(narrow)); }
inline std::string Prepared(const std::string& narrow) { return Prepared(std::string_view(narrow)); }
inline std::string Prepared(const std::u16string& utf16) { return Prepared(std::u16string_view(utf16)); }
template <typename T>
  requires std::is_arithmetic_v<T> || std::is_enum_v<T>
T Prepared(T value) {
  return value;
}

inline const char* Passed(const std::string& text) { return text.c_str(); }
template <typename T>
T Passed(T value) {
  return value;
}

std::string FormatPrepared(const char* format, ...);
bool Write(FILE* out, std::string_view utf8);
void Error(const char* command, const std::string& message);
void Warning(const char* command, const std::string& message);

}  // namespace printing

// printf's formatting, every string argument shown as above; UTF-8.
template <typename... Args>
std::string Format(const char* format, const Args&... args) {
  const std::tuple prepared{printing::Prepared(args)...};
  return std::apply(
      [format](const auto&... ready) {
        return printing::FormatPrepared(format, printing::Passed(ready)...);
      },
      prepared);
}

// printf to `out`, stdout or stderr. False when the write failed.
template <typename... Args>
bool Print(FILE* out, const char* format, const Args&... args) {
  return printing::Write(out, Format(format, args...));
}

// "qdbtool COMMAND: MESSAGE" on stderr. The message is kept for the object
// that a command asked for --json ends with instead of its report.
template <typename... Args>
void PrintError(const char* command, const char* format, const Args&... args) {
  printing::Error(command, Format(format, args...));
}

// PrintError's "SUBJECT: REASON", then the exit code to end with: how a
// command refuses a key file or a passphrase source.
inline int Refuse(const char* command, const char* subject, const std::string& reason, int code) {
  PrintError(command, "%s: %s", subject, reason);
  return code;
}

// "qdbtool COMMAND: warning: MESSAGE" on stderr, in every command.
template <typename... Args>
void PrintWarning(const char* command, const char* format, const Args&... args) {
  printing::Warning(command, Format(format, args...));
}

// The message of the last PrintError, UTF-8; "" when there was none.
const std::string& LastErrorMessage();

}  // namespace qdb::tool
