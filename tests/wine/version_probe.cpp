// Prints what Windows reads from a program's version resource and manifest,
// for the end-to-end tests to compare with the build's settings: one
// "name=value" line each, then the manifest as it stands.
//   usage: version_probe PROGRAM
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
// version
__declspec(dllimport) uint32_t __stdcall GetFileVersionInfoSizeA(const char* path,
                                                                 uint32_t* handle);
__declspec(dllimport) int __stdcall GetFileVersionInfoA(const char* path, uint32_t handle,
                                                        uint32_t size, void* data);
__declspec(dllimport) int __stdcall VerQueryValueA(const void* block, const char* name,
                                                   void** value, uint32_t* size);
// kernel32
__declspec(dllimport) void* __stdcall LoadLibraryExA(const char* path, void* file,
                                                     uint32_t flags);
__declspec(dllimport) void* __stdcall FindResourceA(void* module, const char* name,
                                                    const char* type);
__declspec(dllimport) void* __stdcall LoadResource(void* module, void* resource);
__declspec(dllimport) void* __stdcall LockResource(void* data);
__declspec(dllimport) uint32_t __stdcall SizeofResource(void* module, void* resource);
}

namespace {

// Windows takes a small integer in place of a name pointer as a numeric resource id, so the result
// is only a number in pointer form and must not be dereferenced.
const char* ResourceId(uintptr_t id) { return reinterpret_cast<const char*>(id); }

bool PrintVersion(const char* path) {
  uint32_t ignored = 0;
  const uint32_t size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<uint8_t> block(size);
  // A size of 0 means no version information could be found; the test comes first so that an empty
  // block is never passed on.
  if (size == 0 || !GetFileVersionInfoA(path, 0, size, block.data())) return false;
  // VS_FIXEDFILEINFO: signature, structure version, then the file and
  // product versions as two 32-bit halves each.
  void* value = nullptr;
  uint32_t length = 0;
  // 24 bytes are six 32-bit fields, just enough for fixed[0] to fixed[5] read below.
  if (!VerQueryValueA(block.data(), "\\", &value, &length) || length < 24) return false;
  const uint32_t* fixed = static_cast<const uint32_t*>(value);
  // The high half of each field comes first: fixed[2] = 0x00040001 and fixed[3] = 0x00020003 print
  // as 4.1.2.3.
  std::printf("fixed=%u.%u.%u.%u %u.%u.%u.%u\n", fixed[2] >> 16, fixed[2] & 0xffff,
              fixed[3] >> 16, fixed[3] & 0xffff, fixed[4] >> 16, fixed[4] & 0xffff,
              fixed[5] >> 16, fixed[5] & 0xffff);
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                           "OriginalFilename", "ProductName", "ProductVersion"}) {
    const std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
    // A string the resource lacks is left out of the output and does not make the probe fail.
    // `value` points into `block`, so it is printed while the block is alive.
    if (VerQueryValueA(block.data(), query.c_str(), &value, &length)) {
      std::printf("%s=%s\n", name, static_cast<const char*>(value));
    }
  }
  return true;
}

bool PrintManifest(const char* path) {
  constexpr uint32_t kAsDataFile = 0x2;
  constexpr uintptr_t kManifestType = 24, kProgramManifest = 1;
  // Mapped as data, the program's resources can be read without running any of its code.
  void* module = LoadLibraryExA(path, nullptr, kAsDataFile);
  void* found = module ? FindResourceA(module, ResourceId(kProgramManifest),
                                       ResourceId(kManifestType))
                       : nullptr;
  void* loaded = found ? LoadResource(module, found) : nullptr;
  const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (!text) return false;
  // A resource carries no terminator, so the precision limits the print to the resource's own
  // size.
  std::printf("manifest:\n%.*s\n", static_cast<int>(SizeofResource(module, found)), text);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_probe PROGRAM\n");
    return 2;
  }
  // Both calls are made before the results are combined; joined directly with &&, a missing
  // version resource would also suppress the manifest's output.
  const bool version = PrintVersion(argv[1]);
  const bool manifest = PrintManifest(argv[1]);
  return version && manifest ? 0 : 1;
}
