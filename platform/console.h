// What qdbtool needs of the console it runs in: a passphrase typed without
// echo, and no temporary file or folder left behind when the user
// interrupts it (Ctrl-C, SIGTERM, a closed terminal). One implementation
// per system (platform/posix, platform/windows).
#pragma once

namespace qdb {

// True when descriptor `fd` is a terminal (a console on Windows).
bool IsTerminal(int fd);

// Turns the echo of terminal `fd` off for its lifetime, and back on even
// when the program is interrupted meanwhile. Nothing when `fd` is no terminal.
class HiddenInput {
 public:
  explicit HiddenInput(int fd);
  ~HiddenInput();
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;

 private:
  bool hidden_ = false;
};

// Until ForgetOnInterrupt, an interruption removes `path`, a file this
// program is writing through descriptor `fd`, before the program ends.
void RemoveOnInterrupt(const char* path, int fd);
void ForgetOnInterrupt();

// While one lives, an interruption (Ctrl-C, SIGTERM, a closed terminal) is
// held back: Interrupted() turns true, so that the work in progress stops
// at its next step and removes what it made. When this goes, a held
// interruption ends the program: on Linux as the signal ends it (130 in the
// shell for Ctrl-C), on Windows with exit code 130. A signal ignored when
// the program started stays ignored.
class HeldInterruption {
 public:
  HeldInterruption();
  ~HeldInterruption();
  HeldInterruption(const HeldInterruption&) = delete;
  HeldInterruption& operator=(const HeldInterruption&) = delete;

  static bool Interrupted();
};

// OpenSSL reads a "file:" passphrase in the C runtime's text mode: where
// that folds a CR LF line end into LF (Windows), a CR before the LF is not
// part of the passphrase.
extern const bool kTextModeFoldsCarriageReturn;

}  // namespace qdb
