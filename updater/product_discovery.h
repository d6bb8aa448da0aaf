// Finding the installed product: its registry values, the setup folder, and
// the one rule by which the run joins folders and file names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace qdb {

inline constexpr char kProductKey[] = "Software\\Mirolt Software\\Zevra\\4.0\\";
inline constexpr char kProgramFolderValue[] = "Zevra4ProgramFolder";
inline constexpr char kSetupVersionValue[] = "SetupVersion";
inline constexpr int32_t kMinimumSetupVersion = 259;

inline constexpr char kPackageFileName[] = "prod-kx_pro.qdu";
inline constexpr char kSetupIniName[] = "setup.ini";
inline constexpr char kSetupLibraryName[] = "pkgrelay.dll";

// The value's data up to its first NUL byte, whatever its registry type.
// `out` changes only on success; returns the registry status.
uint32_t ReadRegistryString(Platform& platform, RegistryRoot root,
                            const char* subkey, const char* valueName,
                            std::string& out);

// Data of at most 4 bytes, little-endian; shorter data leaves the high bytes
// zero, longer data fails. `out` changes only on success.
uint32_t ReadRegistryDword(Platform& platform, RegistryRoot root,
                           const char* subkey, const char* valueName,
                           int32_t& out);

// folder + "\" + name, with no doubled backslash at the seam; an empty side
// gives the other alone. Only the backslash counts as a separator.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder where the product keeps setup.ini and pkgrelay.dll; appended
// unconditionally, so it always ends in a backslash.
std::string SetupFolder(const std::string& programFolder);

}  // namespace qdb
