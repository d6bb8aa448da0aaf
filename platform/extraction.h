// What a self-extractor adds to the Platform's calls: its own file opened
// once, a new private folder under the user's temporary folder, held while
// in use, new files in it, starting a program there and waiting for its
// exit code, and removing the folder, all through the hold. The bundle's
// stub uses it, and qdbtool to extract a bundle as the stub does. What
// OpenOwnFile and CreatePrivateFile open is read, written and closed
// through the Platform's descriptor calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace qdb {

// A folder this process keeps others from removing while it works in it;
// 0 is "none".
using FolderHold = std::uintptr_t;

class Extraction {
 public:
  virtual ~Extraction() = default;

  // The real operating system of this build.
  static Extraction& Default();

  // The user's folder for temporary files, without a trailing separator, as
  // a path of at most `longest` bytes that the Platform's ANSI calls (and
  // the updater's command line) can hold: GetTempPathW, else its short
  // form, else ProgramData's or its short form; TMPDIR or /tmp. 0, or a
  // status when no form fits.
  virtual uint32_t TemporaryFolder(std::string& path, size_t longest) = 0;
  // The running program's own file, opened once for reading in binary mode
  // and read through the Platform's descriptor calls, so that what is
  // checked is what is extracted. Windows opens the path GetModuleFileNameW
  // gives, sharing it for reading only: while it is open nobody writes,
  // renames or deletes the file. Linux opens /proc/self/exe, the file the
  // kernel runs, whatever name it has meanwhile. The descriptor, or -1 with
  // errno set.
  virtual int OpenOwnFile() = 0;
  // `count` bytes from the system's random generator (RtlGenRandom;
  // getrandom). 0, or a status.
  virtual uint32_t RandomBytes(uint8_t* buffer, uint32_t count) = 0;
  // Creates the folder `path` new, open to the current user alone from its
  // creation (a protected access list naming the user, given to
  // CreateDirectoryA; mode 0700), and holds it for this process until
  // RemoveFolder: meanwhile RemoveStaleFolders leaves it alone. 0, or a
  // status (kStatusAlreadyExists when something has that name).
  virtual uint32_t CreatePrivateFolder(const char* path, FolderHold* hold) = 0;
  // A new file `name` (a plain name) in the held folder `path`, open for
  // writing in binary mode, as FileCreation::CreateNewFile(path, true); on
  // Linux its owner may also run it. Linux creates it relative to the
  // folder's descriptor, so a folder renamed meanwhile receives it where it
  // went and nothing lands at its old path; Windows by its path, the hold
  // keeping the folder from being renamed. The descriptor, or -1 with errno
  // set.
  virtual int CreatePrivateFile(FolderHold folder, const char* path, const char* name) = 0;
  // Removes the files in the held folder `path` (it has no subfolders) and
  // the folder, letting go of `hold` in any case; Windows through the held
  // handle alone. 0, or the status of the first failure.
  virtual uint32_t RemoveFolder(const char* path, FolderHold hold) = 0;
  // Removes, with their files, the folders in `parent` whose names begin
  // with `prefix`, that belong to the current user and that no process
  // holds. Each is opened once, never through a link, its owner checked on
  // that open folder and its files removed through it. What cannot be
  // removed stays.
  virtual void RemoveStaleFolders(const char* parent, const char* prefix) = 0;
  // Starts the program file `name` of the held folder `path` with
  // `arguments` (each passed as one argument; the program's own path is
  // `path`, a separator and `name`), waits for it to end and sets *exitCode
  // to its exit code. Linux starts it relative to the folder's descriptor,
  // and not at all once `path` names another folder. 0, or a status when it
  // could not be started.
  virtual uint32_t RunProgram(FolderHold folder, const char* path, const char* name,
                              const std::vector<std::string>& arguments, uint32_t* exitCode) = 0;
};

}  // namespace qdb
