// The payload format both ways: what the writer makes the reader takes back
// byte for byte, and hand-made payloads that break one rule each are refused.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "bundle/payload_reader.h"
#include "bundle/payload_writer.h"
#include "stream/byte_stream.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// 100 leaves a remainder of 4 when divided by 8, so padding worked out from the payload's own
// length instead of the whole file's would come out wrong and show up here.
constexpr size_t kStubSize = 100;  // not a multiple of 8, as a real stub may be

// Joins the pieces so a whole entry can be compared, and remembers the largest one, which is how
// the streaming test sees whether the reader kept to its piece limit.
class MemorySink : public EntrySink {
 public:
  bool Write(const uint8_t* data, uint32_t size) override {
    if (size > largestPiece) largestPiece = size;
    bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
  uint32_t largestPiece = 0;
};

struct Extracted {
  PayloadError error = PayloadError::kNone;
  std::vector<PayloadEntry> entries;
  std::vector<std::string> contents;
};

// Indexes and extracts the whole of `bundle`, whose signed content is all of it.
Extracted ReadAll(std::string bundle, const char* updater = kWindowsUpdaterName) {
  // The bundle comes in by value because Open wants a pointer to bytes it may change; the callers'
  // strings stay as they were.
  Extracted result;
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(bundle.data()), static_cast<uint32_t>(bundle.size()));
  result.error = ReadPayloadIndex(stream, static_cast<uint32_t>(bundle.size()), updater,
                                  result.entries);
  // A failed index may still list the entries before the faulty one, so the error is looked at
  // before each extraction. The loop thus covers both stages: an index error extracts nothing, and
  // the first entry that fails ends it.
  for (const PayloadEntry& entry : result.entries) {
    if (result.error != PayloadError::kNone) break;
    MemorySink sink;
    result.error = ExtractEntry(stream, entry, sink);
    // Pushed even when the extraction failed, so the last element may be an incomplete entry;
    // contents are only meaningful when error is kNone.
    result.contents.push_back(sink.bytes);
  }
  return result;
}

// The same seed gives the same bytes in each run, since the standard fixes the output of mt19937.
// Each byte is the low 8 bits of one draw.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Gives each test its own folder of real files, because the writer takes paths and opens the files
// itself.
class PayloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("payload_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended before TearDown may have left files under the same name.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  PayloadFile Add(const std::string& name, const std::string& contents) {
    const fs::path path = folder_ / name;
    // The temporary stream is closed at the end of this statement, so the contents are on disk
    // before the path is handed to the writer.
    std::ofstream(path, std::ios::binary) << contents;
    return {name, path.string()};
  }

  // The stub's bytes, then the payload of `files`.
  std::string Bundle(const std::vector<PayloadFile>& files, std::vector<PayloadEntry>& entries) {
    // The stub goes in first and its length is passed as the payload offset, so the data offsets
    // in the entries count from the start of the returned string and can index it directly.
    std::ostringstream out;
    out << std::string(kStubSize, 'S');
    std::string error;
    EXPECT_TRUE(WritePayload(out, kStubSize, files, kWindowsUpdaterName, entries, error)) << error;
    return out.str();
  }

  fs::path folder_;
};

// The four files cover both methods and the piece borders: 70000 random bytes are read as 65536
// and then 4464. The empty file is stored because even an empty zlib stream has a header and a
// checksum and so is longer than nothing. The last file mixes random bytes with text that deflates
// well enough to win overall.
TEST_F(PayloadFiles, WhatTheWriterWritesReadsBackWhole) {
  const std::string text(300000, 'q');
  const std::vector<PayloadFile> files = {
      Add("qdbupdate.exe", RandomBytes(70000, 1)),  // incompressible: stored
      Add("prod-kx_pro.qdu", text),                 // deflated
      Add("empty.dat", ""),
      Add("Database Part.qdb", RandomBytes(1000, 2) + text),
  };
  std::vector<PayloadEntry> written;
  const std::string bundle = Bundle(files, written);
  EXPECT_EQ(bundle.size() % kPayloadAlignment, 0u);
  EXPECT_EQ(bundle.compare(0, kStubSize, std::string(kStubSize, 'S')), 0);

  const Extracted read = ReadAll(bundle);
  // These two stop the test on failure, since the loop below indexes the entries and contents that
  // were read.
  ASSERT_EQ(read.error, PayloadError::kNone) << PayloadErrorText(read.error);
  ASSERT_EQ(read.entries.size(), files.size());
  const uint8_t methods[] = {kMethodStored, kMethodDeflated, kMethodStored, kMethodDeflated};
  for (size_t i = 0; i < files.size(); ++i) {
    std::ifstream in(files[i].path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(read.entries[i].name, files[i].name);
    EXPECT_EQ(read.entries[i].method, methods[i]) << files[i].name;
    EXPECT_EQ(read.entries[i].originalSize, original.size());
    // The writer reports this offset from its own count while the reader works it out from the
    // headers; the two must agree.
    EXPECT_EQ(read.entries[i].dataOffset, written[i].dataOffset);
    EXPECT_EQ(read.contents[i], original) << files[i].name;
  }
}

// Another implementation of zlib's format takes the deflated entries.
TEST_F(PayloadFiles, DeflatedEntriesAreZlibStreams) {
  // 5000 equal bytes deflate far below the seven eighths that the writer asks for, so the entry is
  // sure to be deflated.
  const std::string text(5000, 'z');
  std::vector<PayloadEntry> entries;
  const std::string bundle = Bundle({Add("qdbupdate.exe", text)}, entries);
  ASSERT_EQ(entries[0].method, kMethodDeflated);
  std::string inflated(text.size(), '\0');
  // Goes in as the room in the buffer and comes out as the number of bytes inflated.
  uLongf size = static_cast<uLongf>(inflated.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(bundle.data() + entries[0].dataOffset),
                       static_cast<uLong>(entries[0].storedSize)),
            Z_OK);
  EXPECT_EQ(inflated, text);
}

// The changed names all point at a file that exists, so only the name can be the reason for the
// refusal. The last case is the other way round: its name is fine and its file is missing, which
// the writer finds only after the updater's entry has gone to the output.
TEST_F(PayloadFiles, TheWriterRefusesWhatTheReaderWould) {
  const PayloadFile updater = Add("qdbupdate.exe", "u");
  const PayloadFile other = Add("a.qdb", "a");
  const std::vector<std::vector<PayloadFile>> refused = {
      {},
      {other},
      {updater, {"A.QDB", other.path}, other},
      {updater, {"..", other.path}},
      {updater, {"nul.txt", other.path}},
      {updater, {"a\xC3\xA1.qdb", other.path}},
      {updater, {std::string(134, 'n'), other.path}},
      {updater, {"LONGFI~1.QDB", other.path}},
      {updater, {"missing.qdb", (folder_ / "missing.qdb").string()}},
  };
  for (const auto& files : refused) {
    std::ostringstream out;
    std::vector<PayloadEntry> entries;
    std::string error;
    EXPECT_FALSE(WritePayload(out, kStubSize, files, kWindowsUpdaterName, entries, error))
        << files.size();
    EXPECT_FALSE(error.empty());
  }
}

// --- Hand-made payloads --------------------------------------------------------

void Put(std::string& out, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// compressBound gives the room for the worst case and compress then sets the real size. Cutting
// the string to that size matters, because leftover bytes after the stream would make the reader
// refuse the entry.
std::string Zlib(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
  packed.resize(size);
  return packed;
}

// The order of the fields matters: the cases below fill them by position, so {"qdbupdate.exe",
// "u", 1, 1} means an original size of 1 and method 1.
struct RawEntry {
  std::string name;
  std::string data;  // as stored
  uint64_t originalSize;
  uint8_t method = kMethodStored;
  // As this value means "unset", a case that wants a huge stored size has to use UINT64_MAX - 1.
  uint64_t storedSize = UINT64_MAX;  // data.size() unless set
};

RawEntry Stored(std::string name, std::string data) {
  // Taken before the move below: a brace list is evaluated from left to right, so data.size() as
  // its third item would read a string already moved from.
  const uint64_t size = data.size();
  return {std::move(name), std::move(data), size};
}

RawEntry Deflated(std::string name, const std::string& data) {
  return {std::move(name), Zlib(data), data.size(), kMethodDeflated};
}

// A payload laid out as the writer lays it out, with each field open to a change.
struct RawPayload {
  // Also filled by position: entries, padding, then the changes to count, offset and size, then
  // reserved and magic. Left at their defaults, the changes give a correct footer.
  std::vector<RawEntry> entries;
  std::string padding;  // between the last entry and the footer; aligned when "-"
  int64_t countChange = 0;
  int64_t offsetChange = 0;
  int64_t sizeChange = 0;
  uint32_t reserved = 0;
  std::string magic = "QDBSFX01";

  std::string Build() const {
    std::string bundle(kStubSize, 'S');
    for (const RawEntry& entry : entries) {
      // A header is 8 + 8 + 1 + 1 = 18 bytes, followed by the name and the data with nothing
      // between them.
      Put(bundle, entry.storedSize == UINT64_MAX ? entry.data.size() : entry.storedSize, 8);
      Put(bundle, entry.originalSize, 8);
      bundle += static_cast<char>(entry.method);
      // The length has one byte, so 255 is the longest name that can be described.
      bundle += static_cast<char>(entry.name.size());
      bundle += entry.name + entry.data;
    }
    // The 32 is the footer's size. For the updater entry of the cases below, 100 + 18 + 13 + 7 =
    // 138 bytes come before; 170 % 8 is 2, so 6 zeros are added and the file ends at 176. The
    // outer % 8 turns a padding of 8 into none, as the reader takes at most 7.
    bundle += padding == "-" ? std::string((8 - (bundle.size() + 32) % 8) % 8, '\0') : padding;
    // Measured after the padding and before the footer, so it covers the padding but not the
    // footer.
    const uint64_t payloadSize = bundle.size() - kStubSize;
    bundle += magic;
    // A negative change wraps in unsigned arithmetic and lands on the intended value: 100 with a
    // change of -37 is written as 63.
    Put(bundle, kStubSize + offsetChange, 8);
    Put(bundle, payloadSize + sizeChange, 8);
    Put(bundle, entries.size() + countChange, 4);
    Put(bundle, reserved, 4);
    return bundle;
  }
};

// A valid updater goes first, so the name under test is judged as a plain name and not refused for
// not being the updater.
RawPayload WithName(std::string name) {
  return {{Stored("qdbupdate.exe", "u"), Stored(std::move(name), "x")}, "-"};
}

struct HostileCase {
  std::string what;
  RawPayload payload;
  PayloadError expected;
};

// Each case changes a valid payload in one respect, so that the expected error has one cause. Some
// expect kNone: they sit just beside a rule and keep it from growing too strict.
std::vector<HostileCase> HostileCases() {
  const RawEntry updater = Stored("qdbupdate.exe", "updater");
  const std::string text(4000, 't');
  // Where two rules could apply, the case satisfies the other one. The stored size of 1 << 30 is
  // given as both sizes, so it fails for its reach and not for a mismatch. UINT64_MAX - 1 added to
  // a position p wraps to p - 2, which would look inside the payload to a careless sum. Eight
  // zeros of padding are refused for their number alone, and the count of one fewer leaves a whole
  // 27-byte entry as trailing bytes.
  std::vector<HostileCase> cases = {
      {"no footer magic", {{updater}, "-", 0, 0, 0, 0, "QDBSFX02"}, PayloadError::kNoFooter},
      {"reserved set", {{updater}, "-", 0, 0, 0, 1}, PayloadError::kBadFooter},
      {"offset inside the stub header", {{updater}, "-", 0, -(int64_t)kStubSize + 63, 0},
       PayloadError::kBadFooter},
      {"offset past the footer", {{updater}, "-", 0, 1 << 20, 0}, PayloadError::kBadFooter},
      {"size does not meet the footer", {{updater}, "-", 0, 0, 8}, PayloadError::kBadFooter},
      {"no entries", {{}, "-"}, PayloadError::kBadEntryCount},
      {"count past 4096", {{updater}, "-", 4096}, PayloadError::kBadEntryCount},
      {"count one more", {{updater}, "-", 1}, PayloadError::kEntryOutside},
      {"count one fewer", {{updater, Stored("a", "12345678")}, "-", -1},
       PayloadError::kTrailingBytes},
      {"eight bytes of padding", {{updater}, std::string(8, '\0')}, PayloadError::kTrailingBytes},
      {"padding not zero", {{Stored("qdbupdate.exe", "1")}, "\1\0\0\0\0\0"},
       PayloadError::kTrailingBytes},
      {"entry 0 is not the updater", {{Stored("qdbupdate.ex_", "u")}, "-"},
       PayloadError::kNotUpdater},
      {"entry 0 in another case", {{Stored("QDBUPDATE.EXE", "u")}, "-"}, PayloadError::kNotUpdater},
      {"updater twice", {{updater, Stored("QdbUpdate.exe", "u")}, "-"},
       PayloadError::kDuplicateName},
      {"storage file twice, other case", {{updater, Stored("part.qdb", "1"), Stored("PART.qdb", "2")}, "-"},
       PayloadError::kDuplicateName},
      {"unknown method", {{{"qdbupdate.exe", "u", 1, 1}}, "-"}, PayloadError::kBadMethod},
      {"stored sizes differ", {{{"qdbupdate.exe", "u", 2, kMethodStored}}, "-"},
       PayloadError::kBadSize},
      {"inflates to 4 GiB", {{{"qdbupdate.exe", Zlib("u"), 1ull << 32, kMethodDeflated}}, "-"},
       PayloadError::kBadSize},
      {"stored size past the payload", {{{"qdbupdate.exe", "u", 1 << 30, 0, 1 << 30}}, "-"},
       PayloadError::kEntryOutside},
      {"stored size wraps around", {{{"qdbupdate.exe", "u", UINT64_MAX - 1, 0, UINT64_MAX - 1}}, "-"},
       PayloadError::kEntryOutside},
      {"inflation runs long", {{{"qdbupdate.exe", Zlib(text), text.size() - 1, kMethodDeflated}}, "-"},
       PayloadError::kBadData},
      {"inflation runs short", {{{"qdbupdate.exe", Zlib(text), text.size() + 1, kMethodDeflated}}, "-"},
       PayloadError::kBadData},
      {"stream ends early", {{{"qdbupdate.exe", Zlib(text).substr(0, 20), text.size(), kMethodDeflated}}, "-"},
       PayloadError::kBadData},
      {"bytes after the stream", {{{"qdbupdate.exe", Zlib(text) + "x", text.size(), kMethodDeflated}}, "-"},
       PayloadError::kBadData},
      {"raw deflate, no zlib header", {{{"qdbupdate.exe", Zlib(text).substr(2), text.size(), kMethodDeflated}}, "-"},
       PayloadError::kBadData},
      {"empty deflated entry", {{{"qdbupdate.exe", "", 0, kMethodDeflated}}, "-"},
       PayloadError::kBadData},
  };
  // The unchanged deflated entry is taken, which shows that the kBadData cases made from the same
  // text fail because of their one change.
  cases.push_back({"deflated entry inside", {{Deflated("qdbupdate.exe", text)}, "-"},
                   PayloadError::kNone});
  // Windows keeps its device names reserved whatever extension follows, hence "aux.tar.gz" and
  // "CON .txt". The c of one name is written \x63 because a hex escape takes in every hex digit
  // after it, so a plain c would become part of the escape before it.
  const char* badNames[] = {
      "a/b", "a\\b", "c:x", "..", ".", "name.", "name ", "tab\tname", "del\x7f",
      "a*b", "a?b", "a<b", "a>b", "a|b", "a\"b", "CON", "con.txt", "Nul", "aux.tar.gz", "PRN",
      "COM1", "com9.log", "LPT1", "lpt5.x", "CONIN$", "conout$.txt", "CON .txt", "COM\xB9",
      // Outside ASCII Windows may fold two names into one ("a\xC3\xA1" and
      // "a\xC3\x81"), in a code page the writer cannot know.
      "\xC3\x9Cn\xC3\xAF\x63ode", "a\xE1.qdb", "\x80",
      // A short name that another entry's long name may have.
      "LONGFI~1.QDB", "daily~2.q", "a~1", "~$x.doc",
  };
  for (const char* name : badNames) {
    // The name also serves as the label of the case in a failure message.
    cases.push_back({name, WithName(name), PayloadError::kBadName});
  }
  cases.push_back({"empty name", WithName(""), PayloadError::kBadName});
  // Past what the stub can create under a usual temporary folder.
  cases.push_back({"134 bytes", WithName(std::string(134, 'n')), PayloadError::kBadName});
  // The longest name the length byte can express, so the limit is tested up to the end of the
  // field's range.
  cases.push_back({"255 bytes", WithName(std::string(255, 'n')), PayloadError::kBadName});
  // Near misses that must stay allowed: a device name as the mere start of a longer word, a tilde
  // name too long or with too many dots for the 8.3 form, and 133 bytes, one less than the refused
  // 134.
  for (const std::string& name : std::vector<std::string>{
           "COM0", "COM10", "CONSOLE", "nul-device", ".hidden", "a..b", "longfile~1.qdb",
           "part~1.qdb.bak", "a.b~1", std::string(133, 'n')}) {
    cases.push_back({name, WithName(name), PayloadError::kNone});
  }
  return cases;
}

// EXPECT lets the remaining cases run after a failure. The error may come from either stage: a
// kBadData case passes the index, which does not read the data, and fails only when ReadAll
// extracts it.
TEST(HostilePayloads, EachBrokenRuleIsRefused) {
  for (const HostileCase& test : HostileCases()) {
    const Extracted read = ReadAll(test.payload.Build());
    EXPECT_EQ(read.error, test.expected)
        << test.what << ": " << PayloadErrorText(read.error);
  }
}

// The same bytes are accepted or refused according to the name the caller passes, so the updater's
// name is the caller's choice and nothing the bundle states.
TEST(HostilePayloads, ALinuxBundleNamesItsUpdaterWithoutExtension) {
  const RawPayload linux = {{Stored("qdbupdate", "elf")}, "-"};
  EXPECT_EQ(ReadAll(linux.Build(), kLinuxUpdaterName).error, PayloadError::kNone);
  EXPECT_EQ(ReadAll(linux.Build(), kWindowsUpdaterName).error, PayloadError::kNotUpdater);
}

// Every cut of a valid bundle, taken as its signed content, is refused.
TEST(HostilePayloads, ContentCutShortAnywhereIsRefused) {
  const std::string text(3000, 'c');
  const std::string bundle =
      RawPayload{{Stored("qdbupdate.exe", "updater"), Deflated("a.qdb", text)}, "-"}.Build();
  // Stops one short of the full length, which would be the valid bundle. Each cut is a string of
  // its own, so the stream ends exactly where the content does.
  for (size_t length = 0; length < bundle.size(); ++length) {
    EXPECT_NE(ReadAll(bundle.substr(0, length)).error, PayloadError::kNone) << length;
  }
}

// A large deflated entry goes through in pieces of at most 64 KiB.
TEST(HostilePayloads, ExtractionStreamsInBoundedPieces) {
  // 8 MiB is 128 times the piece limit, yet it deflates to only some KiB. A reader that bounded
  // just its input would hand over far more than 64 KiB at once.
  const std::string text(8 << 20, 'b');
  const std::string bundle = RawPayload{{Deflated("qdbupdate.exe", text)}, "-"}.Build();
  std::string copy = bundle;
  MemoryStream stream;
  stream.Open(reinterpret_cast<uint8_t*>(copy.data()), static_cast<uint32_t>(copy.size()));
  std::vector<PayloadEntry> entries;
  ASSERT_EQ(ReadPayloadIndex(stream, static_cast<uint32_t>(copy.size()), kWindowsUpdaterName, entries),
            PayloadError::kNone);
  MemorySink sink;
  ASSERT_EQ(ExtractEntry(stream, entries[0], sink), PayloadError::kNone);
  EXPECT_EQ(sink.bytes.size(), text.size());
  // An upper bound only: the reader may use smaller pieces, and the size check above has shown
  // that none were lost.
  EXPECT_LE(sink.largestPiece, 64u << 10);
}

}  // namespace
}  // namespace qdb
