#include "platform/console.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qdb {
namespace {

using Handle = void*;
using ControlHandler = int(__stdcall*)(uint32_t event);

extern "C" {
__declspec(dllimport) int __stdcall GetConsoleMode(Handle console, uint32_t* mode);
__declspec(dllimport) int __stdcall SetConsoleMode(Handle console, uint32_t mode);
__declspec(dllimport) int __stdcall SetConsoleCtrlHandler(ControlHandler handler, int add);
__declspec(dllimport) int __stdcall DeleteFileA(const char* path);
__declspec(dllimport) int __stdcall WriteFile(Handle file, const void* data, uint32_t size,
                                              uint32_t* written, void* overlapped);
__declspec(dllimport) Handle __stdcall GetStdHandle(uint32_t which);
__declspec(dllimport) void __stdcall Sleep(uint32_t milliseconds);
__declspec(dllimport) intptr_t __cdecl _get_osfhandle(int fd);
__declspec(dllimport) int __cdecl _close(int fd);
}

constexpr uint32_t kEchoInput = 0x4;
constexpr uint32_t kStandardError = static_cast<uint32_t>(-12);

// What an interruption undoes. The console runs the handler on a thread of
// its own, then ends the program.
struct Undo {
  volatile bool consoleHidden = false;
  Handle console = nullptr;
  uint32_t savedMode = 0;
  volatile bool hasFile = false;
  int fd = -1;
  char file[4096] = "";
} undo;

int __stdcall OnInterrupt(uint32_t) {
  if (undo.consoleHidden) SetConsoleMode(undo.console, undo.savedMode);
  if (undo.hasFile) {
    // The file is open without sharing deletion: close it first.
    _close(undo.fd);
    DeleteFileA(undo.file);
  }
  return 0;  // on to the default handler, which ends the program
}

void CatchInterruptions() {
  static bool caught = false;
  if (!caught) caught = SetConsoleCtrlHandler(OnInterrupt, 1) != 0;
}

constexpr uint32_t kCtrlBreakEvent = 1;
// A closed console, a logoff or a shutdown: the program ends as soon as the
// handler returns, and at the latest after 5 seconds.
constexpr uint32_t kLastEventBeforeTheEnd = kCtrlBreakEvent;
constexpr uint32_t kWaitForTheWorkMs = 4500;

// Set by the handler's thread, read by the program's.
volatile bool held = false;

int __stdcall HoldInterruption(uint32_t event) {
  held = true;
  if (event > kLastEventBeforeTheEnd) {
    // Returning would end the program now: give the work the time to stop
    // and remove what it made (it ends the program itself when it has).
    for (uint32_t waited = 0; waited < kWaitForTheWorkMs; waited += 50) Sleep(50);
  }
  return 1;
}

Handle ConsoleOf(int fd) { return reinterpret_cast<Handle>(_get_osfhandle(fd)); }

}  // namespace

const bool kTextModeFoldsCarriageReturn = true;

bool IsTerminal(int fd) {
  uint32_t mode;
  return GetConsoleMode(ConsoleOf(fd), &mode) != 0;
}

HiddenInput::HiddenInput(int fd) {
  const Handle console = ConsoleOf(fd);
  uint32_t mode;
  if (!GetConsoleMode(console, &mode)) return;
  CatchInterruptions();
  undo.console = console;
  undo.savedMode = mode;
  undo.consoleHidden = true;
  hidden_ = SetConsoleMode(console, mode & ~kEchoInput) != 0;
  if (!hidden_) undo.consoleHidden = false;
}

HiddenInput::~HiddenInput() {
  if (!hidden_) return;
  SetConsoleMode(undo.console, undo.savedMode);
  undo.consoleHidden = false;
  uint32_t written;
  WriteFile(GetStdHandle(kStandardError), "\r\n", 2, &written, nullptr);
}

void RemoveOnInterrupt(const char* path, int fd) {
  CatchInterruptions();
  undo.hasFile = false;
  if (std::strlen(path) >= sizeof undo.file) return;
  std::strcpy(undo.file, path);
  undo.fd = fd;
  undo.hasFile = true;
}

void ForgetOnInterrupt() { undo.hasFile = false; }

HeldInterruption::HeldInterruption() { SetConsoleCtrlHandler(HoldInterruption, 1); }

HeldInterruption::~HeldInterruption() {
  SetConsoleCtrlHandler(HoldInterruption, 0);
  if (held) std::exit(130);
}

bool HeldInterruption::Interrupted() { return held; }

}  // namespace qdb
