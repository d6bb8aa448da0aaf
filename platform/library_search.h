// Where the process looks for a DLL that it, or a system library acting for
// it, loads by name. Windows looks in the program's own folder first, and
// users start the updater from folders anyone can drop a file into
// (Downloads, a self-extractor's temporary folder).
#pragma once

namespace qdb {

// Windows only, called first by the entry point: DLLs loaded by name come
// from System32 alone (SetDefaultDllDirectories, where the system has it;
// otherwise SetDllDirectoryA("") keeps at least the current folder out).
void NarrowLibrarySearch();

}  // namespace qdb
