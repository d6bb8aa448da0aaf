// The self-extractor's part of the Windows seam: a temporary folder the ANSI
// calls can name, a private folder held open without FILE_SHARE_DELETE
// while in use, its removal, and running a program to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qdb::windows {

// The program's own path in its short (8.3) form, when its ANSI form would
// hold stand-ins for characters the code page lacks and the short one does
// not; false otherwise.
bool ShortOwnPath(std::string& path);
uint32_t TemporaryFolder(std::string& path, size_t longest);
uint32_t RandomBytes(uint8_t* buffer, uint32_t count);
uint32_t CreatePrivateFolder(const char* path, FolderHold* hold);
uint32_t RemoveFolder(const char* path, FolderHold hold);
void RemoveStaleFolders(const char* parent, const char* prefix);
uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                    uint32_t* exitCode);

}  // namespace qdb::windows
