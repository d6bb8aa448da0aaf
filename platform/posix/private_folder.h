// The self-extractor's part of the Linux seam: the temporary folder, random
// names, a private folder held with flock(2) while in use, its removal, and
// running a program to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qdb::posix {

uint32_t TemporaryFolder(std::string& path, size_t longest);
uint32_t RandomBytes(uint8_t* buffer, uint32_t count);
uint32_t CreatePrivateFolder(const char* path, FolderHold* hold);
int CreatePrivateFile(const char* path);
uint32_t RemoveFolder(const char* path, FolderHold hold);
void RemoveStaleFolders(const char* parent, const char* prefix);
uint32_t RunProgram(const char* program, const std::vector<std::string>& arguments,
                    uint32_t* exitCode);

}  // namespace qdb::posix
