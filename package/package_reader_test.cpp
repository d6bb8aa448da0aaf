/*
 * Checks the description reader and the part listing against byte strings built chunk by chunk, so
 * a wrong length or a cut body is as easy to write as a good one. The first tests hand inflated
 * data straight to the chunk walk and compare the part records, the status and the fault offset.
 * The later ones put a container header and a zlib body in front of the same walk, mostly through
 * a temporary file, to check the sizes, the magic and the inflation. Expected offsets are sums of
 * chunk sizes, eight bytes of header plus the body, so changing a test's strings moves them.
 */
#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "package/package_listing.h"
#include "package/package_writer.h"
#include "platform/platform.h"
#include "tests/support/peak_memory.h"

namespace qdb {
namespace {

using Bytes = std::string;

// The array reference of five takes only a four-letter literal with its terminator, the form
// ChunkTag wants. The length written is that of the body, so chunks built here are consistent;
// Header makes the others.
Bytes Chunk(const char (&tag)[5], std::string_view body) {
  std::vector<uint8_t> out;
  AppendChunk(out, ChunkTag(tag), body);
  return Bytes(out.begin(), out.end());
}

// A chunk header announcing `length` bytes, whatever follows it.
Bytes Header(const char (&tag)[5], uint32_t length) {
  std::vector<uint8_t> out;
  AppendUInt32(out, ChunkTag(tag));
  AppendUInt32(out, length);
  return Bytes(out.begin(), out.end());
}

Bytes Le32(uint32_t value) {
  std::vector<uint8_t> out;
  AppendUInt32(out, value);
  return Bytes(out.begin(), out.end());
}

// Takes 8 bytes for the PART header, 8 plus the text for TYPE and for NAME, and 12 for VERS. With
// "qdb" and "day" that is 8 + 11 + 11 + 12 = 42, the offset at which a second part starts in the
// cases below.
Bytes Part(std::string_view type, std::string_view name, uint32_t version) {
  return Chunk("PART", Chunk("TYPE", type) + Chunk("NAME", name) + Chunk("VERS", Le32(version)));
}

struct Records {
  std::string qdbName;
  PackageVersion qdbVersion;
  std::string setupName;
  PackageVersion setupVersion;
};

// Compares both records even when a case concerns one, so a value stored under the wrong part
// shows up.
void ExpectRecords(PartRecordTable& table, const Records& want) {
  EXPECT_EQ(table.qdb().packagedName, want.qdbName);
  EXPECT_EQ(table.qdb().packagedVersion, want.qdbVersion);
  EXPECT_EQ(table.setup().packagedName, want.setupName);
  EXPECT_EQ(table.setup().packagedVersion, want.setupVersion);
  EXPECT_EQ(table.qdb().installedVersion, kNoVersion) << "installed side untouched";
}

// The state of a fresh table: empty names, and kNoVersion rather than 0 for the versions.
const Records kUntouched{"", kNoVersion, "", kNoVersion};
const Records kDaily{"day", 0x031301, "", kNoVersion};

struct DataCase {
  const char* what;
  Bytes data;
  uint32_t status;
  // Compared on failure too: parts read before the bad one keep what they stored.
  Records records;
  uint32_t faultOffset;  // checked when status != 0
};

// Fault offsets count from the start of the data. A part that lacks a NAME is reported at its PART
// tag, a bad inner chunk at its own tag: for the 8-byte VERS, 8 for the PART header, 13 for TYPE
// "setup" and 11 for NAME "kit" give 32. A cut VERS is no fault, because its length field still
// says 4 and the missing bytes read as zeros, so 01 13 becomes 0x1301. In the PART with the huge
// XTRA, the XTRA body starts at 42 and the length is 2^32 - 31, so a 32-bit sum would land on 11,
// the good NAME.
const DataCase kDataCases[] = {
    {"one qdb part", Part("qdb", "day", 0x031301), 0, kDaily, 0},
    {"type in capitals", Part("QDB", "day", 0x031301), 0, kDaily, 0},
    {"no VERS: name stored, version none",
     Chunk("PART", Chunk("NAME", "day") + Chunk("TYPE", "qdb")), 0, {"day", kNoVersion, "", kNoVersion}, 0},
    {"chunk order is free and the last value wins",
     Chunk("PART", Chunk("VERS", Le32(1)) + Chunk("NAME", "x") + Chunk("TYPE", "setup") +
                       Chunk("NAME", "kit") + Chunk("VERS", Le32(0x6A))),
     0, {"", kNoVersion, "kit", 0x6A}, 0},
    {"name keeps zero bytes, type is read up to the first",
     Chunk("PART", Chunk("TYPE", Bytes("qdb\0zz", 6)) + Chunk("NAME", Bytes("d\0y", 3)) +
                       Chunk("VERS", Le32(7))),
     0, {Bytes("d\0y", 3), 7, "", kNoVersion}, 0},
    {"two qdb parts: the second wins", Part("qdb", "old", 1) + Part("qdb", "day", 0x031301), 0, kDaily, 0},
    {"both records", Part("setup", "kit", 0x6A) + Part("qdb", "day", 0x031301), 0,
     {"day", 0x031301, "kit", 0x6A}, 0},
    {"news with a 3-byte VERS and no NAME is ignored",
     Chunk("PART", Chunk("TYPE", "news") + Chunk("VERS", "abc")), 0, kUntouched, 0},
    {"program part is ignored", Part("program", "p", 5), 0, kUntouched, 0},
    {"unrecognised type is ignored", Part("qdb ", "day", 5) + Part("qdbx", "day", 5), 0, kUntouched, 0},
    {"no TYPE is ignored", Chunk("PART", Chunk("NAME", "day") + Chunk("VERS", "toolong")), 0, kUntouched, 0},
    {"empty PART is ignored", Chunk("PART", ""), 0, kUntouched, 0},
    {"setup VERS of length 8", Chunk("PART", Chunk("TYPE", "setup") + Chunk("NAME", "kit") +
                                                 Chunk("VERS", Le32(1) + Le32(2))),
     PackageFormatError, kUntouched, 8 + 13 + 11},
    {"setup with an empty NAME", Chunk("PART", Chunk("TYPE", "setup") + Chunk("NAME", "") +
                                                   Chunk("VERS", Le32(1))),
     PackageFormatError, kUntouched, 0},
    {"qdb without NAME", Chunk("PART", Chunk("TYPE", "qdb") + Chunk("VERS", Le32(1))),
     PackageFormatError, kUntouched, 0},
    {"a good qdb part, then a bad setup part: the first record is kept",
     Part("qdb", "day", 0x031301) + Chunk("PART", Chunk("TYPE", "setup") + Chunk("VERS", Le32(1))) +
         Part("qdb", "late", 9),
     PackageFormatError, kDaily, 42},
    {"unknown chunk between parts is skipped",
     Part("qdb", "old", 1) + Chunk("XTRA", "whatever") + Part("qdb", "day", 0x031301), 0, kDaily, 0},
    {"unknown chunk running past the end ends the walk",
     Part("qdb", "day", 0x031301) + Header("XTRA", 100) + "short", 0, kDaily, 0},
    {"PART running past the end", Part("qdb", "day", 0x031301) + Header("PART", 100) + Bytes(20, 'x'),
     PackageFormatError, kDaily, 42},
    {"NAME running past its PART, even in a news part",
     Chunk("PART", Chunk("TYPE", "news") + Header("NAME", 5) + "abc"), PackageFormatError, kUntouched,
     8 + 12},
    {"TYPE running past its PART", Chunk("PART", Chunk("NAME", "day") + Header("TYPE", 4) + "qdb"),
     PackageFormatError, kUntouched, 8 + 11},
    {"VERS cut short by the end of its PART",
     Chunk("PART", Chunk("TYPE", "qdb") + Chunk("NAME", "day") + Header("VERS", 4) + Bytes("\x01\x13", 2)),
     0, {"day", 0x1301, "", kNoVersion}, 0},
    {"chunk header cut short", Part("qdb", "day", 0x031301) + "PAR", 0, kDaily, 0},
    // 8 + 0xFFFFFFF8 is 0 in 32 bits: the walk would start again at the top.
    {"length near 2^32 at the top level", Header("XTRA", 0xFFFFFFF8u) + Part("qdb", "day", 0x031301), 0,
     kUntouched, 0},
    {"length near 2^32 inside a PART",
     Chunk("PART", Chunk("TYPE", "qdb") + Chunk("NAME", "day") + Chunk("VERS", Le32(0x031301)) +
                       Header("XTRA", 0xFFFFFFFFu - 30) + Chunk("NAME", "bad")),
     0, kDaily, 0},
    {"PART length near 2^32", Header("PART", 0xFFFFFFF8u) + Part("qdb", "day", 1), PackageFormatError,
     kUntouched, 0},
    {"NAME length near 2^32",
     Chunk("PART", Chunk("TYPE", "qdb") + Header("NAME", 0xFFFFFFF4u) + Bytes(8, 'n')),
     PackageFormatError, kUntouched, 8 + 11},
    {"no data at all", "", 0, kUntouched, 0},
};

TEST(ReadDescriptionDataTest, QdbAndSetupPartsFillTheirRecordsAndAMalformedPartStopsTheWalk) {
  for (const DataCase& c : kDataCases) {
    SCOPED_TRACE(c.what);
    // A new table for each case, so no record carries over from the one before.
    PartRecordTable table;
    Bytes data = c.data;
    data.push_back('\0');  // a valid pointer even for empty data
    PackageFault fault;
    // The size is taken from c.data, not from the copy, which keeps the added zero outside the
    // walk.
    const uint32_t status = ReadDescriptionData(reinterpret_cast<uint8_t*>(data.data()),
                                                static_cast<uint32_t>(c.data.size()), table, &fault);
    EXPECT_EQ(status, c.status);
    ExpectRecords(table, c.records);
    // The reader writes the fault only when it fails, so on success there is no offset to compare.
    if (status != 0) {
      EXPECT_TRUE(fault.inData);
      EXPECT_EQ(fault.offset, c.faultOffset) << fault.reason;
    }
  }
}

TEST(ReadDescriptionDataTest, WrappedLengthCannotRevisitAnEarlierPart) {
  // The XTRA length takes a 32-bit walk back to the PART hidden inside the
  // first part's body; a 64-bit walk ends.
  const Bytes hidden = Part("qdb", "evil", 9);
  // JUNK is a tag the reader does not know, so a correct walk steps over its body and the hidden
  // part is never read.
  const Bytes first = Chunk("PART", Chunk("TYPE", "qdb") + Chunk("NAME", "day") +
                                        Chunk("VERS", Le32(0x031301)) + Chunk("JUNK", hidden));
  // JUNK is the last chunk and the hidden part is its whole body, so it begins its own size before
  // the end: 93 - 43 = 50.
  const uint32_t hiddenAt = static_cast<uint32_t>(first.size() - hidden.size());
  // Where the XTRA body would start, 93 + 8 = 101; the walk adds the length to this position, not
  // to that of the tag.
  const uint32_t xtraEnd = static_cast<uint32_t>(first.size() + 8);
  // Here 50 - 101 gives 2^32 - 51. Added to 101 in 32 bits it would lead back to 50, while the
  // 64-bit sum is 2^32 + 50, past the end, and stops the walk.
  Bytes data = first + Header("XTRA", hiddenAt - xtraEnd);  // wraps modulo 2^32
  PartRecordTable table;
  EXPECT_EQ(ReadDescriptionData(reinterpret_cast<uint8_t*>(data.data()),
                                static_cast<uint32_t>(data.size()), table),
            0u);
  ExpectRecords(table, kDaily);
}

TEST(ParsePartTest, RunsOverOnePartBody) {
  // Only the body, without the PART header, since ParsePart starts at the first inner chunk.
  // "Setup" with a capital must still find the setup record.
  Bytes body = Chunk("TYPE", "Setup") + Chunk("NAME", "kit") + Chunk("VERS", Le32(0x6A));
  MemoryStream stream;
  ASSERT_TRUE(stream.Open(reinterpret_cast<uint8_t*>(body.data()), static_cast<uint32_t>(body.size())));
  PartRecordTable table;
  EXPECT_EQ(ParsePart(stream, table), 0u);
  ExpectRecords(table, {"", kNoVersion, "kit", 0x6A});

  // News has no record, yet this fails: the value is copied as soon as its chunk is met, and the
  // overrun throws before the type is looked up.
  Bytes overrun = Chunk("TYPE", "news") + Header("NAME", 9);
  MemoryStream bad;
  ASSERT_TRUE(bad.Open(reinterpret_cast<uint8_t*>(overrun.data()), static_cast<uint32_t>(overrun.size())));
  EXPECT_EQ(ParsePart(bad, table), PackageFormatError);
}

// The listing walks the chunks as the reader does, but lists only whole
// chunks and goes on past a part the reader would refuse: what qdbtool
// shows of any package.
TEST(ListNamedPartsTest, ListsWholePartsThatHaveAName) {
  using Listed = std::vector<std::string>;  // "type name version" each
  // The text left of the first space is the type, so " kit -1" is a part without TYPE. The PART of
  // length 99 has only 42 bytes behind it, so the setup part counts as its body and is not listed.
  const struct {
    const char* what;
    Bytes data;
    Listed parts;
  } kCases[] = {
      {"every type, in order", Part("qdb", "day", 0x031301) + Part("News", "n.txt", 7),
       {"qdb day 201473", "News n.txt 7"}},
      {"no NAME; a VERS not 4 bytes",
       Chunk("PART", Chunk("TYPE", "qdb")) + Chunk("PART", Chunk("NAME", "kit") + Chunk("VERS", "abc")),
       {" kit -1"}},
      {"a PART past the end ends the walk", Part("qdb", "day", 1) + Header("PART", 99) + Part("setup", "s", 2),
       {"qdb day 1"}},
      {"a value past the end of its PART",
       Chunk("PART", Chunk("NAME", "kit") + Header("VERS", 9) + Le32(4)), {" kit -1"}},
      {"a header cut short", Part("qdb", "day", 1) + Bytes("PART\0", 5), {"qdb day 1"}},
  };
  for (const auto& c : kCases) {
    Bytes data = c.data;
    Listed listed;
    for (const NamedPart& part : ListNamedParts(reinterpret_cast<uint8_t*>(data.data()),
                                                static_cast<uint32_t>(data.size()))) {
      // The version is printed in decimal, so 0x031301 appears as 201473; the type keeps its
      // spelling, "News" included.
      listed.push_back(part.type + " " + part.name + " " + std::to_string(part.version));
    }
    EXPECT_EQ(listed, c.parts) << c.what;
  }
}

// --- The container, through real files -------------------------------------

Bytes Container(uint32_t unpackedSize, uint32_t packedSize, const Bytes& body) {
  // The explicit 16 leaves out the literal's terminator. With two 4-byte sizes the header is 24
  // bytes, kContainerHeaderSize, and the unpacked size comes first.
  return Bytes(kPackageMagic, 16) + Le32(unpackedSize) + Le32(packedSize) + body;
}

Bytes Deflate(const Bytes& data) {
  // compressBound gives the worst case; compress2 then replaces size with the real length, and the
  // string is cut to it below.
  uLongf size = compressBound(data.size());
  Bytes out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<uint8_t*>(out.data()), &size,
                      reinterpret_cast<const uint8_t*>(data.data()), data.size(), 9),
            Z_OK);
  out.resize(size);
  return out;
}

// Writes a package file, reads it through the platform and removes it afterwards. GoogleTest makes
// a new fixture for each test, so the table starts empty per test, but not per ReadFile call.
class PackageFileTest : public ::testing::Test {
 protected:
  ~PackageFileTest() override { std::remove(path_.c_str()); }

  uint32_t ReadFile(const Bytes& contents, PackageFault* fault = nullptr) {
    // Mode "wb" empties the file first, so a short case after a long one leaves no old bytes at
    // the end.
    FILE* out = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    std::fwrite(contents.data(), 1, contents.size(), out);
    // Closing flushes the buffered bytes; the reader opens the path on its own and would otherwise
    // see a file cut short.
    std::fclose(out);
    return ReadPackageDescription(Platform::Default(), path_.c_str(), table, fault);
  }

  PartRecordTable table;
  // The process id keeps test processes running at the same time from overwriting each other's
  // file.
  std::string path_ = "/tmp/qdb_package_" + std::to_string(::getpid()) + ".qdu";
};

// These constants are initialised from top to bottom, and each depends on those above it, so their
// order must stay.
const Bytes kData = Part("qdb", "day", 0x031301);
const Bytes kBody = Deflate(kData);
const uint32_t kDataSize = static_cast<uint32_t>(kData.size());
const uint32_t kBodySize = static_cast<uint32_t>(kBody.size());
// Inflates to far more than its body: the output must grow on the way.
const Bytes kLargeData = kData + Chunk("XTRA", Bytes(3u << 20, 'z'));
// For a body of up to 8 KiB the reader's output starts at 64 KiB and doubles to 2 MiB. That is
// more than half of the 3145778 bytes allowed, so the last step goes straight to the limit.
const Bytes kLargeBody = Deflate(kLargeData);
const uint32_t kLargeDataSize = static_cast<uint32_t>(kLargeData.size());
const uint32_t kLargeBodySize = static_cast<uint32_t>(kLargeBody.size());
const uint32_t kOneByteBodySize = static_cast<uint32_t>(Deflate("x").size());

TEST_F(PackageFileTest, ACompleteStreamIsReadThoughTheHeaderAnnouncesMore) {
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"exact sizes", Container(kDataSize, kBodySize, kBody)},
      {"unpackedSize larger than the body: only the real length is walked",
       Container(kDataSize + 1000, kBodySize, kBody)},
      {"packedSize past the end of the file, stream complete in the bytes present",
       Container(kDataSize, kBodySize + 100, kBody)},
      {"bytes after the body are not read", Container(kDataSize, kBodySize, kBody) + "trailing junk"},
      {"data far larger than its body, exactly unpackedSize",
       Container(kLargeDataSize, kLargeBodySize, kLargeBody)},
      {"data far larger than its body, unpackedSize larger still",
       Container(0xFFFFFFFFu, kLargeBodySize, kLargeBody)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without the reset, a case that stored nothing would still pass on the records of the case
    // before it.
    table = PartRecordTable();
    EXPECT_EQ(ReadFile(c.file), 0u);
    ExpectRecords(table, kDaily);
  }
}

TEST_F(PackageFileTest, AShortDamagedOrOverlongStreamIsRefusedAtItsOffset) {
  Bytes damaged = kBody;
  damaged[damaged.size() - 1] ^= 0x55;  // Adler-32 no longer matches
  const Bytes full = Container(kDataSize, kBodySize, kBody);
  // Offset 0 means the magic did not match; 24, where the body starts, stands for every failure of
  // inflation. The file with the magic alone gets that far because its missing sizes read as
  // zeros.
  const struct {
    const char* what;
    Bytes file;
    uint32_t faultOffset;
  } cases[] = {
      {"empty file", "", 0},
      {"15 bytes of magic", Bytes(kPackageMagic, 15), 0},
      {"magic only", Bytes(kPackageMagic, 16), 24},
      {"truncated inside the body", full.substr(0, full.size() - 6), 24},
      {"packedSize cuts the stream short", Container(kDataSize, kBodySize - 5, kBody), 24},
      {"body longer than unpackedSize", Container(kDataSize - 1, kBodySize, kBody), 24},
      {"body longer than unpackedSize by its last byte, far into the data",
       Container(kLargeDataSize - 1, kLargeBodySize, kLargeBody), 24},
      {"unpackedSize 0, body of one byte", Container(0, kOneByteBodySize, Deflate("x")), 24},
      {"damaged stream", Container(kDataSize, kBodySize, damaged), 24},
      {"not zlib at all", Container(kDataSize, kDataSize, kData), 24},
      // Sizes are taken as announced: the buffers are either not allocated or
      // inflation fails, and either way the reader reports it cleanly.
      {"unpackedSize near 2^32, stream cut short",
       Container(0xFFFFFFF0u, kBodySize - 5, kBody), 24},
      {"packedSize near 2^32, stream damaged", Container(kDataSize, 0xFFFFFFF0u, damaged), 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFault fault;
    EXPECT_EQ(ReadFile(c.file, &fault), PackageFormatError);
    EXPECT_FALSE(fault.inData);
    EXPECT_EQ(fault.offset, c.faultOffset) << fault.reason;
    // The table is not reset between cases: a refused container never reaches the chunk walk, so
    // it must still be untouched after all of them.
    ExpectRecords(table, kUntouched);
  }
}

// The 24-byte file announcing 4 GiB for both sizes costs what its bytes
// cost: neither the block nor the output is sized from the header.
TEST_F(PackageFileTest, HeaderSizesAloneAllocateNothing) {
  const size_t before = test::ResetPeakMemoryKiB();
  // With no body bytes present the output starts at 64 KiB and the announced input is supplied as
  // a 64 KiB piece of zeros. Zeros are no zlib header, so inflation fails on that first piece.
  EXPECT_EQ(ReadFile(Container(0xFFFFFFFFu, 0xFFFFFFFFu, "")), PackageFormatError);
  // 32 << 10 KiB is 32 MiB, well above those two buffers and far below the 4 GiB announced.
  EXPECT_LT(test::PeakMemoryKiB() - before, 32u << 10) << "KiB";
}

TEST_F(PackageFileTest, EveryMagicByteCounts) {
  for (size_t i = 0; i < 16; ++i) {
    Bytes file = Container(kDataSize, kBodySize, kBody);
    file[i] ^= 0x20;  // a case change is a difference too
    EXPECT_EQ(ReadFile(file), PackageFormatError) << i;
  }
}

TEST_F(PackageFileTest, EmptyBodyChangesNothing) {
  // An empty zlib stream is 8 bytes long and fits an unpackedSize of 0. The output still holds a
  // one-byte block, so the walk gets a real address with a size of 0.
  EXPECT_EQ(ReadFile(Container(0, 8, Deflate(""))), 0u);
  ExpectRecords(table, kUntouched);
}

TEST_F(PackageFileTest, AMissingFileIsRefused) {
  // No fault is passed, so this also covers a failure reported to a null pointer.
  EXPECT_EQ(ReadPackageDescription(Platform::Default(), "/nonexistent/prod-kx_pro.qdu", table),
            PackageFormatError);
}

TEST_F(PackageFileTest, WriterOutputReadsBack) {
  // News comes first and has no record, so the reader must pass over it to reach the two that do.
  const std::vector<PackagePart> parts = {{PartType::News, "headlines", 0x10},
                                          {PartType::Setup, "setup", 0x106},
                                          {PartType::Qdb, "daily", 0x031300}};
  std::vector<uint8_t> container;
  ASSERT_TRUE(BuildPackageContainer(BuildDescriptionData(parts), container));
  EXPECT_EQ(ReadFile(Bytes(container.begin(), container.end())), 0u);
  ExpectRecords(table, {"daily", 0x031300, "setup", 0x106});
}

// Bodies from other zlib producers (see testdata/make_fixtures.py).
TEST(PackageFixtureTest, OtherProducersBodiesRead) {
  for (const char* name : {"python_fixed.qdu", "python_stored.qdu"}) {
    SCOPED_TRACE(name);
    // QDB_PACKAGE_TESTDATA has to be defined by the build as the path of the fixture folder,
    // without a slash at the end.
    const std::string path = std::string(QDB_PACKAGE_TESTDATA) + "/" + name;
    PartRecordTable table;
    EXPECT_EQ(ReadPackageDescription(Platform::Default(), path.c_str(), table), 0u);
    ExpectRecords(table, {"daily", 0x031301, "kit", 0x6A});
  }
}

TEST(PackageStreamTest, MemoryStreamsReadTheSameContainer) {
  std::vector<uint8_t> container;
  ASSERT_TRUE(BuildPackageContainer(BuildDescriptionData({{PartType::Qdb, "day", 0x031301}}), container));
  MemoryStream stream;
  ASSERT_TRUE(stream.Open(container.data(), static_cast<uint32_t>(container.size())));
  PartRecordTable table;
  // The stream must stand at the magic, as it does here straight after Open; the reader does not
  // seek to the start itself.
  EXPECT_EQ(ReadPackageDescriptionFrom(stream, table), 0u);
  ExpectRecords(table, kDaily);
}

}  // namespace
}  // namespace qdb
