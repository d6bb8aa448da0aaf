// Prints what the real platform of this build reports for a fixed set of
// questions, one "name=value" line each, for a script to compare.
//   usage: platform_probe INI_PATH LIBRARY_PATH
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace qdb {
namespace {

constexpr const char* kProductKey = "Software\\Mirolt Software\\Zevra\\4.0\\";

// The library's entry points as the updater calls them (stdcall on x86).
#if defined(__i386__)
using AddEntry = int(__attribute__((stdcall))*)(int, int);
using TwiceEntry = int(__attribute__((stdcall))*)(int);
#else
using AddEntry = int (*)(int, int);
using TwiceEntry = int (*)(int);
#endif

// The bytes 0x0a 0xff give "0aff"; `digits` holds one byte's pair and its terminator.
std::string Hex(const uint8_t* data, uint32_t size) {
  std::string text;
  char digits[3];
  for (uint32_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    text += digits;
  }
  return text;
}

// One registry value as `label`: the status of opening the key, or of
// reading the value into `room` bytes, then the size reported, the size a
// query without data reports, and the bytes.
void PrintRegistryValue(Platform& platform, const char* label, const char* subkey,
                        const char* name, uint32_t room) {
  RegistryKey key = 0;
  uint32_t status = platform.OpenRegistryKey(RegistryRoot::LocalMachine, subkey, &key);
  if (status != kStatusSuccess) {
    std::printf("registry.%s=open %u\n", label, status);
    return;
  }
  uint8_t data[256] = {};
  // The query takes the buffer's room in `size` and reports the value's size there too, so `size`
  // is set right before the call. `room` must not exceed the 256 bytes of `data`.
  uint32_t size = room;
  status = platform.QueryRegistryValue(key, name, data, &size);
  uint32_t sizeOnly = 0;
  uint32_t sizeStatus = platform.QueryRegistryValue(key, name, nullptr, &sizeOnly);
  platform.CloseRegistryKey(key);
  // A value too big for `room` counts as an answer, not a failure: its line still carries both
  // sizes, with "-" for the bytes, as `data` does not hold the whole value.
  if (status != kStatusSuccess && status != kStatusMoreData) {
    std::printf("registry.%s=%u\n", label, status);
    return;
  }
  std::printf("registry.%s=%u %u %u %u %s\n", label, status, size, sizeStatus, sizeOnly,
              status == kStatusSuccess ? Hex(data, size).c_str() : "-");
}

void PrintProfile(Platform& platform, const char* label, const char* section,
                  const char* key, const char* path, uint32_t room) {
  char buffer[64];
  // With the '#' fill, a result that came back without its own terminator shows up in the output;
  // a zeroed buffer would hide that. `room` may be at most the buffer's 64.
  std::memset(buffer, '#', sizeof buffer);
  uint32_t length = platform.ReadProfileString(section, key, "dflt", buffer, room, path);
  std::printf("profile.%s=%u [%s]\n", label, length, buffer);
}

// Message `id` of the string table in `language`, converted to ANSI.
void PrintMessage(Platform& platform, uint16_t id, uint16_t language) {
  // String tables are stored in blocks of sixteen messages, numbered from 1: message 130 is in
  // block (130 >> 4) + 1 = 9, at entry 130 & 15 = 2.
  ResourceBlock block = platform.FindStringBlock(0, static_cast<uint16_t>((id >> 4) + 1), language);
  const uint8_t* at = block.data;
  const uint8_t* end = block.data + block.size;
  // The block has no index. Each entry is a 16-bit little-endian count followed by that many
  // UTF-16 units, so the ones before the wanted entry must be stepped over; an empty one still
  // takes its two count bytes. A null block skips the loop and prints "none".
  for (int entry = 0; at && at + 2 <= end; ++entry) {
    uint32_t count = at[0] | at[1] << 8;
    at += 2;
    if (entry == (id & 15)) {
      // Zero means the id has no text; a count reaching past the block's end would make the copy
      // below read beyond it. Both end in the "none" line.
      if (count == 0 || at + 2 * count > end) break;
      std::u16string units(count, u'\0');
      for (uint32_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
      char ansi[512];
      uint32_t written = platform.ConvertToAnsi(units.data(), count, ansi, sizeof ansi);
      std::printf("message.%u.%04x=%s\n", id, language,
                  Hex(reinterpret_cast<uint8_t*>(ansi), written).c_str());
      return;
    }
    at += 2 * count;
  }
  std::printf("message.%u.%04x=none\n", id, language);
}

void PrintLibrary(Platform& platform, const char* path) {
  LibraryHandle library = platform.LoadLibrary(path);
  if (!library) {
    std::printf("library=load %u\n", platform.LastError());
    return;
  }
  auto add = reinterpret_cast<AddEntry>(platform.FindEntryPoint(library, "probeAdd"));
  auto twice = reinterpret_cast<TwiceEntry>(platform.FindEntryPoint(library, "probeTwice"));
  std::printf("library.add=%d\n", add ? add(2, 3) : -1);
  std::printf("library.twice=%d\n", twice ? twice(21) : -1);
  // Looked up in its own statement because the order in which printf's arguments are evaluated is
  // unspecified, and the error has to be read after the lookup.
  void* missing = platform.FindEntryPoint(library, "probeMissing");
  std::printf("library.missing=%s %u\n", missing ? "found" : "null", platform.LastError());
  platform.FreeLibrary(library);
}

int Probe(const char* iniPath, const char* libraryPath) {
  Platform& platform = Platform::Default();
  std::printf("language=0x%04x\n", platform.UserDefaultLanguage());
  for (const char* name : {"Zevra4ProgramFolder", "SetupVersion", "Raw", "Note", "Absent"}) {
    PrintRegistryValue(platform, name, kProductKey, name, 256);
  }
  PrintRegistryValue(platform, "lowercase", kProductKey, "zevra4programfolder", 256);
  PrintRegistryValue(platform, "wide", kProductKey, "Wide", 4);
  PrintRegistryValue(platform, "keycase", "SOFTWARE\\mirolt software\\ZEVRA\\4.0", "Raw", 256);
  PrintRegistryValue(platform, "otherkey", "Software\\Mirolt Software\\Zevra\\3.0\\", "Raw", 256);

  std::string missingIni = std::string(iniPath) + ".missing";
  PrintProfile(platform, "qdb", "Parts", "part.qdb", iniPath, 64);
  PrintProfile(platform, "setup", "PARTS", "PART.SETUP", iniPath, 64);
  // Offers 4 of the buffer's 64 bytes, to show how a value that does not fit is cut and which
  // length is then reported.
  PrintProfile(platform, "cut", "Parts", "part.qdb", iniPath, 4);
  PrintProfile(platform, "nokey", "Parts", "part.news", iniPath, 64);
  PrintProfile(platform, "nosection", "Other", "part.qdb", iniPath, 64);
  PrintProfile(platform, "nofile", "Parts", "part.qdb", missingIni.c_str(), 64);

  PrintMessage(platform, 130, 0x0405);
  PrintMessage(platform, 128, 0x0409);
  PrintMessage(platform, 131, 0x0405);
  PrintMessage(platform, 100, 0x0409);

  PrintLibrary(platform, libraryPath);
  std::string missingLibrary = std::string(libraryPath) + ".missing";
  PrintLibrary(platform, missingLibrary.c_str());

  char own[260];
  uint32_t length = platform.OwnPath(own, sizeof own);
  int fd = platform.OpenReadOnly(own);
  // Origin 2 is the end of the file, so the position returned is the file's length; a failed open
  // leaves -1, which prints "bad".
  int32_t size = fd >= 0 ? platform.SeekFile(fd, 0, 2) : -1;
  if (fd >= 0) platform.CloseFile(fd);
  // Prints a verdict instead of the path, so the line is the same wherever the program lies. The
  // reported length must equal strlen, that is, leave out the terminator.
  std::printf("ownpath=%s\n", length > 0 && length == std::strlen(own) && size > 0 ? "readable" : "bad");
  return 0;
}

}  // namespace
}  // namespace qdb

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: platform_probe INI_PATH LIBRARY_PATH\n");
    return 2;
  }
  return qdb::Probe(argv[1], argv[2]);
}
