/*
 * Examines program files held in memory: their format and machine, a PE file's version resource,
 * and whether a library suits a given updater build and exports a name. Reads go through Bytes,
 * which gives nullopt past the end, so an offset taken from the file can be followed and a bad one
 * ends in a refusal. Addresses in PE directories are memory addresses and pass through MapSections
 * and FileOffset first; ELF section offsets are used directly. ProgramFormat's strings steer
 * ProgramMachine, IsLoadableLibrary and ExportsName, so rewording one changes what they decide.
 */
#include "signature/program_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "signature/pe_headers.h"
#include "stream/little_endian.h"

namespace qdb {
namespace {

// Little-endian reads that refuse anything past the end.
class Bytes {
 public:
  // Keeps a view and copies nothing: the file's bytes must outlive this object.
  explicit Bytes(std::string_view data) : data_(data) {}
  std::optional<uint32_t> Read8(uint64_t at) const {
    if (!Holds(at, 1)) return {};
    return *At(at);
  }
  std::optional<uint32_t> U16(uint64_t at) const {
    if (!Holds(at, 2)) return {};
    return LoadLe16(At(at));
  }
  std::optional<uint32_t> U32(uint64_t at) const {
    if (!Holds(at, 4)) return {};
    return LoadLe32(At(at));
  }
  std::optional<uint64_t> U64(uint64_t at) const {
    if (!Holds(at, 8)) return {};
    return LoadLe64(At(at));
  }
  // Whether the bytes at `at` are `text` followed by a zero byte.
  bool HoldsName(uint64_t at, std::string_view text) const {
    // The size must exceed the text's length, not just equal it, to leave room for the zero byte.
    // That byte also keeps a longer name from matching: "Open" is not found where "OpenFile"
    // stands.
    return at <= data_.size() && data_.size() - at > text.size() &&
           data_.substr(at, text.size()) == text && data_[at + text.size()] == '\0';
  }
  uint64_t size() const { return data_.size(); }
  std::span<const uint8_t> all() const { return {At(0), data_.size()}; }

 private:
  bool Holds(uint64_t at, uint64_t width) const {
    // Compares by subtraction, after making sure it cannot wrap. The sum at + width could wrap for
    // a 64-bit offset near the top of its range, which an ELF header can state.
    return at <= data_.size() && data_.size() - at >= width;
  }
  const uint8_t* At(uint64_t at) const { return reinterpret_cast<const uint8_t*>(data_.data() + at); }
  std::string_view data_;
};

// The entry of a resource directory with `id` (any entry when id is 0):
// the offset field, relative to the resource section's start.
std::optional<uint32_t> DirectoryEntry(const Bytes& bytes, uint64_t directory, uint32_t id) {
  // The directory's header is 16 bytes and ends with the two counts, named entries and entries by
  // id. The 8-byte entries follow in that order, so one loop over the sum of the counts covers
  // both kinds.
  const auto named = bytes.U16(directory + 12), ids = bytes.U16(directory + 14);
  if (!named || !ids) return {};
  for (uint32_t i = 0; i < *named + *ids; ++i) {
    const uint64_t entry = directory + 16 + 8 * uint64_t{i};
    const auto name = bytes.U32(entry), target = bytes.U32(entry + 4);
    if (!name || !target) return {};
    if (id == 0 || *name == id) return *target;
  }
  return {};
}

// One node of the version data: wLength, wValueLength, wType, the key, then
// the value and the children, each on a 4-byte boundary of the data.
struct Node {
  std::u16string key;
  uint64_t value = 0, valueEnd = 0, children = 0, end = 0;
};

// Rounds the distance from base, not the file offset itself, because the data need not start on a
// 4-byte boundary of the file. With base 0x402, 0x428 is 38 bytes in and becomes 40, giving 0x42A.
uint64_t Align4(uint64_t at, uint64_t base) { return base + ((at - base + 3) & ~uint64_t{3}); }

// Units up to a NUL or `end`.
std::u16string Text(const Bytes& bytes, uint64_t at, uint64_t end) {
  std::u16string text;
  for (; at + 2 <= end; at += 2) {
    const auto unit = bytes.U16(at);
    if (!unit || *unit == 0) break;
    text += static_cast<char16_t>(*unit);
  }
  return text;
}

std::optional<Node> ReadNode(const Bytes& bytes, uint64_t base, uint64_t at, uint64_t limit) {
  const auto length = bytes.U16(at), valueLength = bytes.U16(at + 2), type = bytes.U16(at + 4);
  // A length below 6 would not cover the node's own three fields. Refusing it also guarantees that
  // ForEachChild moves forward with each node.
  if (!length || !valueLength || !type || *length < 6 || at + *length > limit) return {};
  Node node;
  node.end = at + *length;
  node.key = Text(bytes, at + 6, node.end);
  // The 1 stands for the key's NUL. For VS_VERSION_INFO, 15 units, the value begins at 6 + 2 * 16
  // = 38, aligned to 40. A key that runs to the node's end without a NUL puts the value past the
  // end, and the check below refuses the node.
  node.value = Align4(at + 6 + 2 * (node.key.size() + 1), base);
  // wValueLength counts 16-bit units when wType is 1 (text) and bytes otherwise.
  node.valueEnd = node.value + (*type == 1 ? 2 * uint64_t{*valueLength} : *valueLength);
  if (node.value > node.end || node.valueEnd > node.end) return {};
  node.children = Align4(node.valueEnd, base);
  return node;
}

// Calls visit(child) for each child of `parent` until one does not fit.
template <typename Visit>
void ForEachChild(const Bytes& bytes, uint64_t base, const Node& parent, Visit visit) {
  // A node without children has its children offset at or past its end, so the loop does not
  // start. A malformed child ends the list quietly, and those visited before it still count.
  for (uint64_t at = parent.children; at < parent.end;) {
    const auto child = ReadNode(bytes, base, at, parent.end);
    if (!child) return;
    visit(*child);
    at = Align4(child->end, base);
  }
}

std::string VersionText(const Bytes& bytes, uint64_t at) {
  const auto high = bytes.U32(at), low = bytes.U32(at + 4);
  char text[48];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", *high >> 16, *high & 0xFFFF, *low >> 16,
                *low & 0xFFFF);
  return text;
}

bool ReadVersionData(const Bytes& bytes, uint64_t base, uint64_t end, VersionResource& version,
                     std::string& error) {
  const auto root = ReadNode(bytes, base, base, end);
  if (!root || root->key != u"VS_VERSION_INFO") {
    error = "the version resource is not a VS_VERSIONINFO";
    return false;
  }
  // VS_FIXEDFILEINFO is 52 bytes long, which covers both VersionText reads below, the last of them
  // ending at byte 24. A nullopt from U32 compares unequal to the signature and so is refused too.
  if (root->valueEnd - root->value < 52 || bytes.U32(root->value) != 0xFEEF04BD) {
    error = "the version resource has no VS_FIXEDFILEINFO";
    return false;
  }
  version.fileVersion = VersionText(bytes, root->value + 8);
  version.productVersion = VersionText(bytes, root->value + 16);
  // The strings lie three levels down: StringFileInfo, a table for each language, then the
  // entries. Those of all tables are appended to version.strings in file order, without clearing
  // it or dropping repeated keys. Missing strings are no error, as the fixed versions have been
  // read by then.
  ForEachChild(bytes, base, *root, [&](const Node& info) {
    if (info.key != u"StringFileInfo") return;
    ForEachChild(bytes, base, info, [&](const Node& table) {
      ForEachChild(bytes, base, table, [&](const Node& entry) {
        // Reads to the NUL or the node's end, not to valueEnd, so a wValueLength that is too small
        // does not cut the text.
        version.strings.emplace_back(entry.key, Text(bytes, entry.value, entry.end));
      });
    });
  });
  return true;
}

// The sections' address ranges in address order, so that an address in a
// hostile file with many sections is found by a binary search.
struct SectionMap {
  struct Range {
    uint32_t address, rawSize, rawAt;
  };
  std::vector<Range> ranges;

  std::optional<uint64_t> FileOffset(uint32_t rva) const {
    // Needs ranges sorted by address, as MapSections leaves them. The search finds the first
    // section that starts after rva, so the one before it is the only candidate. With a section at
    // 0x1000 of raw size 0x200 stored at 0x400, 0x1010 gives 0x410, while 0x1200 gives nullopt
    // because no file bytes back it. The result may still lie past the file's end, which Bytes
    // catches on reading.
    auto after = std::upper_bound(ranges.begin(), ranges.end(), rva,
                                  [](uint32_t a, const Range& r) { return a < r.address; });
    if (after == ranges.begin()) return {};
    const Range& range = *--after;
    if (rva - range.address >= range.rawSize) return {};
    return uint64_t{range.rawAt} + (rva - range.address);
  }
};

std::optional<SectionMap> MapSections(const Bytes& bytes, const PeHeaders& headers) {
  SectionMap map;
  for (uint32_t i = 0; i < headers.sectionCount; ++i) {
    // Section headers are 40 bytes each. If one of them runs past the file, the whole map is
    // refused, since an address could otherwise be looked up in a partial one.
    const uint64_t section = headers.sections + 40 * uint64_t{i};
    const auto address = bytes.U32(section + 12), rawSize = bytes.U32(section + 16),
               rawAt = bytes.U32(section + 20);
    if (!address || !rawSize || !rawAt) return {};
    map.ranges.push_back({*address, *rawSize, *rawAt});
  }
  std::sort(map.ranges.begin(), map.ranges.end(),
            [](const auto& a, const auto& b) { return a.address < b.address; });
  return map;
}

// IMAGE_EXPORT_DIRECTORY: the names (AddressOfNames), each with its
// ordinal (AddressOfNameOrdinals) into the functions (AddressOfFunctions).
bool PeExportsName(const Bytes& bytes, std::string_view name) {
  const auto headers = ReadPeHeaders(bytes.all());
  if (!headers || headers->dataDirectoryCount == 0) return false;
  const auto sections = MapSections(bytes, *headers);
  const auto directoryRva = bytes.U32(headers->dataDirectories);
  // An address of 0 means the file has no export directory.
  const auto directory = sections && directoryRva && *directoryRva
                             ? sections->FileOffset(*directoryRva)
                             : std::nullopt;
  if (!directory) return false;
  const auto functionCount = bytes.U32(*directory + 20), nameCount = bytes.U32(*directory + 24);
  const auto functionsRva = bytes.U32(*directory + 28), namesRva = bytes.U32(*directory + 32),
             ordinalsRva = bytes.U32(*directory + 36);
  if (!functionCount || !nameCount || !functionsRva || !namesRva || !ordinalsRva) return false;
  const auto functions = sections->FileOffset(*functionsRva), names = sections->FileOffset(*namesRva),
             ordinals = sections->FileOffset(*ordinalsRva);
  if (!functions || !names || !ordinals) return false;
  // Each name costs a read inside the file, so a count past it ends the loop.
  for (uint64_t i = 0; i < *nameCount; ++i) {
    const auto nameRva = bytes.U32(*names + 4 * i), ordinal = bytes.U16(*ordinals + 2 * i);
    if (!nameRva || !ordinal) return false;
    const auto at = sections->FileOffset(*nameRva);
    if (!at || !bytes.HoldsName(*at, name)) continue;
    // The ordinal is an index into the functions, not the name's own position, so it has its own
    // bound. The first matching name decides: an index out of range or a function address of 0
    // means the name is not exported.
    const auto function = *ordinal < *functionCount ? bytes.U32(*functions + 4 * uint64_t{*ordinal})
                                                    : std::nullopt;
    return function && *function != 0;
  }
  return false;
}

// ELF64 little-endian: e_type, e_machine, and the section headers.
constexpr uint32_t kElfSharedObject = 3, kElfX86_64 = 62;
constexpr uint32_t kElfDynamicSymbols = 11;  // SHT_DYNSYM

// Byte 4 of the file is 2 for 64-bit and byte 5 is 1 for little-endian. The U16 results compare
// unequal when the file is too short, so no separate size check is needed.
bool IsElf64SharedObject(const Bytes& bytes, std::string_view file) {
  return file.substr(0, 6) == std::string_view("\x7F" "ELF\x02\x01", 6) &&
         bytes.U16(16) == kElfSharedObject && bytes.U16(18) == kElfX86_64;
}

// A defined global or weak symbol named `name` in the dynamic symbol table.
bool ElfExportsName(const Bytes& bytes, std::string_view name) {
  const auto sectionsAt = bytes.U64(0x28);
  const auto entrySize = bytes.U16(0x3A), count = bytes.U16(0x3C);
  // An ELF64 section header is 64 bytes. The stated entry size may be larger and is used as the
  // step, but a smaller one would make neighbouring headers overlap.
  if (!sectionsAt || !entrySize || !count || *entrySize < 64) return false;
  const auto sectionAt = [&](uint64_t i) { return *sectionsAt + i * *entrySize; };
  for (uint32_t i = 0; i < *count; ++i) {
    if (bytes.U32(sectionAt(i) + 4) != kElfDynamicSymbols) continue;
    const auto symbols = bytes.U64(sectionAt(i) + 0x18), size = bytes.U64(sectionAt(i) + 0x20),
               symbolSize = bytes.U64(sectionAt(i) + 0x38);
    const auto link = bytes.U32(sectionAt(i) + 0x28);
    // The link names the section that holds the symbols' names, so it must be a valid section
    // index. A symbol size of at least 24 covers the fields read below and keeps the loop moving.
    if (!symbols || !size || !symbolSize || *symbolSize < 24 || !link || *link >= *count) return false;
    const auto strings = bytes.U64(sectionAt(*link) + 0x18);
    if (!strings || *size > bytes.size()) return false;
    // Measures the distance from the table's start, so that a start offset near the 64-bit limit
    // cannot upset the comparison.
    for (uint64_t at = *symbols; at - *symbols < *size; at += *symbolSize) {
      const auto nameAt = bytes.U32(at), info = bytes.Read8(at + 4), index = bytes.U16(at + 6);
      if (!nameAt || !info || !index) return false;
      const uint32_t binding = *info >> 4;  // STB_GLOBAL 1, STB_WEAK 2
      // Section index 0 marks a symbol the library imports, which does not count as exported. The
      // binding is the upper half of the info byte: 0x12 gives 1, global.
      if (*index != 0 && (binding == 1 || binding == 2) && bytes.HoldsName(*strings + *nameAt, name)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string ProgramFormat(std::string_view file) {
  // The literal is split because "\x7FE" would be read as one longer hex escape. The result is
  // "ELF" for any class or machine, and empty for a file that is neither ELF nor PE.
  if (file.substr(0, 4) == "\x7F" "ELF") return "ELF";
  const Bytes bytes(file);
  const auto headers = ReadPeHeaders(bytes.all());
  if (!headers) return "";
  const std::string kind = headers->plus ? "PE32+" : "PE32";
  if (headers->machine == 0x14C) return kind + " x86";
  if (headers->machine == 0x8664) return kind + " x64";
  return kind + " machine " + std::to_string(headers->machine);
}

std::string ProgramMachine(std::string_view file) {
  const std::string format = ProgramFormat(file);
  // The 20 bytes cover both the class at byte 4 and the machine at 18 to 19, which makes the
  // dereference below valid. An x86-64 library gives "ELF class 2 machine 62".
  if (format != "ELF" || file.size() < 20) return format;
  const Bytes bytes(file);
  return format + " class " + std::to_string(static_cast<uint8_t>(file[4])) + " machine " +
         std::to_string(*bytes.U16(18));
}

bool ReadVersionResource(std::string_view file, VersionResource& version, std::string& error) {
  constexpr uint32_t kResourceDirectory = 2, kVersionType = 16, kSubdirectory = 0x80000000;
  const Bytes bytes(file);
  const auto headers = ReadPeHeaders(bytes.all());
  if (!headers) {
    error = "not a PE file";
    return false;
  }
  const auto rva = headers->dataDirectoryCount > kResourceDirectory
                       ? bytes.U32(headers->dataDirectories + 8 * kResourceDirectory)
                       : std::nullopt;
  const auto sections = MapSections(bytes, *headers);
  const auto root = sections && rva && *rva ? sections->FileOffset(*rva) : std::nullopt;
  if (!root) {
    error = "no resources";
    return false;
  }
  // Type, name, language: the first two lead to directories, the last to data.
  std::optional<uint32_t> entry = DirectoryEntry(bytes, *root, kVersionType);
  // Each pass requires the high bit, which marks a subdirectory, and takes the first entry below
  // it, so with several names or languages the first one wins. Subdirectory offsets count from the
  // resource root, not from the directory that holds them.
  for (int level = 0; level < 2 && entry; ++level) {
    entry = (*entry & kSubdirectory)
                ? DirectoryEntry(bytes, *root + (*entry & ~kSubdirectory), 0)
                : std::nullopt;
  }
  // The entry must now lead to data, so the high bit has to be clear. The data's own address is a
  // memory address again and goes through the section map, unlike the offsets in the tree.
  const auto dataRva = entry && !(*entry & kSubdirectory) ? bytes.U32(*root + *entry) : std::nullopt;
  const auto dataSize = entry ? bytes.U32(*root + *entry + 4) : std::nullopt;
  const auto data = dataRva ? sections->FileOffset(*dataRva) : std::nullopt;
  // The size is compared with the file first, so the subtraction after it cannot wrap.
  if (!data || !dataSize || *dataSize > bytes.size() || *data > bytes.size() - *dataSize) {
    error = "no version resource";
    return false;
  }
  return ReadVersionData(bytes, *data, *data + *dataSize, version, error);
}

// Whether each section's raw data lies inside the file, as the loader
// requires of an image: a file cut short is not one.
bool SectionsInFile(const Bytes& bytes) {
  const auto headers = ReadPeHeaders(bytes.all());
  const auto sections = headers ? MapSections(bytes, *headers) : std::nullopt;
  if (!sections) return false;
  for (const auto& range : sections->ranges) {
    // Added in 64 bits, because two 32-bit values from the file could wrap to a small sum and
    // pass.
    if (uint64_t{range.rawAt} + range.rawSize > bytes.size()) return false;
  }
  return true;
}

bool IsLoadableLibrary(std::string_view file, UpdaterBuild build, std::string& problem) {
  static constexpr const char* kBuildNames[] = {"x86", "x64", "Linux"};
  static constexpr const char* kFormats[] = {"PE32 x86", "PE32+ x64", "ELF"};
  // The build's value indexes both arrays above, so their order must follow UpdaterBuild, and a
  // new build needs an entry in each.
  const auto wanted = static_cast<size_t>(build);
  const Bytes bytes(file);
  std::string format = ProgramFormat(file);
  // Any other text than "ELF" would do here: it has to miss the comparison below and read well in
  // the message.
  if (format == "ELF" && !IsElf64SharedObject(bytes, file)) format = "ELF of another kind";
  if (format != kFormats[wanted]) {
    // A PE32 x86 file given for the x64 build yields "a PE32 x86 file, not a library for the x64
    // updater". The problem text is set only on refusal.
    problem = file.empty()     ? "empty"
              : format.empty() ? "not a library"
                               : (format[0] == 'E' ? "an " : "a ") + format +
                                     " file, not a library for the " + kBuildNames[wanted] +
                                     " updater";
    return false;
  }
  if (format != "ELF" && !SectionsInFile(bytes)) {
    problem = "cut short: a section lies past the end of the file";
    return false;
  }
  return true;
}

bool ExportsName(std::string_view file, std::string_view name) {
  const Bytes bytes(file);
  // A file of neither format also takes the PE path, where ReadPeHeaders refuses it and the answer
  // is false.
  return ProgramFormat(file) == "ELF" ? ElfExportsName(bytes, name) : PeExportsName(bytes, name);
}

}  // namespace qdb
