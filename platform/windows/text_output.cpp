// qdbtool's text on Windows: its narrow text is in the ANSI code page; a
// console is written in wide characters, a file or a pipe in bytes.
#include <algorithm>
#include <cstdint>

#include "platform/text_output.h"

namespace qdb {
namespace win32 {

using Handle = void*;

extern "C" {
// kernel32
__declspec(dllimport) int __stdcall MultiByteToWideChar(uint32_t codePage, uint32_t flags,
                                                        const char* text, int count,
                                                        char16_t* out, int outSize);
__declspec(dllimport) int __stdcall WideCharToMultiByte(uint32_t codePage, uint32_t flags,
                                                        const char16_t* units, int count,
                                                        char* out, int outSize,
                                                        const char* defaultChar,
                                                        int* usedDefault);
__declspec(dllimport) int __stdcall GetConsoleMode(Handle console, uint32_t* mode);
__declspec(dllimport) int __stdcall WriteConsoleW(Handle console, const char16_t* text,
                                                  uint32_t count, uint32_t* written,
                                                  void* reserved);
// the C runtime
__declspec(dllimport) intptr_t __cdecl _get_osfhandle(int fd);
}

constexpr uint32_t kAnsiCodePage = 0;  // CP_ACP
constexpr uint32_t kUtf8 = 65001;      // CP_UTF8

// Two passes: the first call, with no output buffer, returns the number of UTF-16 units needed,
// and the second fills a string of that size. The length is passed explicitly, so no terminator is
// needed or counted. Empty text skips both calls, since the system rejects a zero length; a failed
// measurement also gives an empty string. In UTF-8, the two bytes C3 A9 measure as one unit.
std::u16string Widen(uint32_t codePage, std::string_view text) {
  const int size = static_cast<int>(text.size());
  const int count = size ? MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0) : 0;
  std::u16string wide(std::max(count, 0), u'\0');
  if (count > 0) MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), count);
  return wide;
}

// Measures and then fills, as Widen does. The two trailing nulls are required for UTF-8, which
// accepts neither a default character nor a report of its use, so characters the ANSI code page
// lacks are replaced without any sign to the caller.
std::string Narrow(uint32_t codePage, std::u16string_view wide) {
  const int size = static_cast<int>(wide.size());
  const int count =
      size ? WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr) : 0;
  std::string text(std::max(count, 0), '\0');
  if (count > 0) {
    WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
  }
  return text;
}

// The console behind `stream`, or null when it goes to a file or a pipe.
Handle ConsoleOf(FILE* stream) {
  // GetConsoleMode succeeds on console handles only, so its success is the test and the mode
  // itself goes unused.
  const auto handle = reinterpret_cast<Handle>(_get_osfhandle(_fileno(stream)));
  uint32_t mode = 0;
  return handle != reinterpret_cast<Handle>(-1) && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace win32

// The system converts only to or from UTF-16, hence the step through wide text.
std::string NarrowToUtf8(std::string_view text) {
  return win32::Narrow(win32::kUtf8, win32::Widen(win32::kAnsiCodePage, text));
}

// `text` is UTF-8 on entry, and `redirected` matters only when the stream is not a console.
bool WriteText(FILE* stream, std::string_view text, RedirectedText redirected) {
  if (const win32::Handle console = win32::ConsoleOf(stream)) {
    // What the runtime holds for the stream goes first.
    if (std::fflush(stream) != 0) return false;
    const std::u16string wide = win32::Widen(win32::kUtf8, text);
    // One call may take fewer units than offered, so `done` counts UTF-16 units already written:
    // if 6 of 10 are taken, the next call starts at unit 6 with 4 left. Empty text skips the loop
    // and succeeds.
    for (size_t done = 0; done < wide.size();) {
      uint32_t written = 0;
      // A call that reports success but writes nothing counts as failure; otherwise `done` would
      // never advance and the loop would not end.
      if (!win32::WriteConsoleW(console, wide.data() + done,
                                static_cast<uint32_t>(wide.size() - done), &written, nullptr) ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }
  const std::string bytes = redirected == RedirectedText::Utf8
                                ? std::string(text)
                                : win32::Narrow(win32::kAnsiCodePage, win32::Widen(win32::kUtf8, text));
  // Success means the stream accepted the bytes; they may still sit in its buffer, as nothing is
  // flushed here.
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

}  // namespace qdb
