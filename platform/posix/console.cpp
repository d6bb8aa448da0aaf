#include "platform/console.h"

#include <csignal>
#include <cstring>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace qdb {
namespace {

// What an interruption undoes; written before it is needed, so that the
// handler only reads it and calls what a signal handler may call.
struct Undo {
  volatile sig_atomic_t terminalHidden = 0;
  int terminal = -1;
  termios saved{};
  volatile sig_atomic_t hasFile = 0;
  char file[4096] = "";
} undo;

void OnInterrupt(int signal) {
  if (undo.terminalHidden) ::tcsetattr(undo.terminal, TCSAFLUSH, &undo.saved);
  if (undo.hasFile) ::unlink(undo.file);
  // The handler was reset to the default on entry: end as the signal ends a program.
  ::raise(signal);
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Installs `handler` for every interruption, keeping the actions it
// replaces in `previous` when given.
void HandleInterruptions(void (*handler)(int), int flags,
                         struct sigaction (*previous)[std::size(kInterruptions)] = nullptr) {
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kInterruptions); ++i) {
    struct sigaction replaced{};
    // A signal that was ignored when qdbtool started (nohup) stays ignored.
    if (::sigaction(kInterruptions[i], &action, &replaced) == 0 && replaced.sa_handler == SIG_IGN) {
      ::sigaction(kInterruptions[i], &replaced, nullptr);
    }
    if (previous) (*previous)[i] = replaced;
  }
}

void CatchInterruptions() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  HandleInterruptions(OnInterrupt, SA_RESETHAND);
}

// The interruption held back while a HeldInterruption lives; 0 for none.
volatile sig_atomic_t held = 0;
struct sigaction beforeHolding[std::size(kInterruptions)];

void HoldInterruption(int signal) { held = signal; }

}  // namespace

const bool kTextModeFoldsCarriageReturn = false;

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

HiddenInput::HiddenInput(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return;
  CatchInterruptions();
  undo.terminal = fd;
  undo.saved = saved;
  undo.terminalHidden = 1;
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  hidden_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  if (!hidden_) undo.terminalHidden = 0;
}

HiddenInput::~HiddenInput() {
  if (!hidden_) return;
  ::tcsetattr(undo.terminal, TCSAFLUSH, &undo.saved);
  undo.terminalHidden = 0;
  // The Enter that ended the line was not echoed either.
  static const char kNewline = '\n';
  (void)!::write(STDERR_FILENO, &kNewline, 1);
}

void RemoveOnInterrupt(const char* path, int) {
  CatchInterruptions();
  undo.hasFile = 0;
  if (std::strlen(path) >= sizeof undo.file) return;
  std::strcpy(undo.file, path);
  undo.hasFile = 1;
}

void ForgetOnInterrupt() { undo.hasFile = 0; }

// Interrupted system calls go on: the work stops at its next step instead.
HeldInterruption::HeldInterruption() { HandleInterruptions(HoldInterruption, SA_RESTART, &beforeHolding); }

HeldInterruption::~HeldInterruption() {
  for (size_t i = 0; i < std::size(kInterruptions); ++i) {
    ::sigaction(kInterruptions[i], &beforeHolding[i], nullptr);
  }
  if (held != 0) ::raise(held);
}

bool HeldInterruption::Interrupted() { return held != 0; }

}  // namespace qdb
