/*
 * Checks the registry readers and the path helpers against values planted in a FakePlatform. The
 * reader tests start from a known output value, so they can tell a failed read that left it alone
 * from one that overwrote it. They end by checking that no registry key is still open, which
 * covers the early returns as well. The path tests compare plain strings.
 */
#include "updater/product_discovery.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"

namespace qdb {
namespace {

constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;

TEST(ReadRegistryString, TakesDataUpToItsFirstNulWhateverTheType) {
  FakePlatform platform;
  platform.SetRegistryString(kProductKey, "Folder", "C:\\Zevra");
  // "Raw" has data after its NUL, which must be dropped; "NoNul" has no terminator, so the read
  // must stop at the reported size.
  platform.SetRegistryBinary(kProductKey, "Raw", {'a', 'b', 0, 'c'});
  platform.SetRegistryBinary(kProductKey, "NoNul", {'x', 'y', 'z'});
  const struct {
    const char* name;
    uint32_t status;
    const char* text;
  } cases[] = {
      {"Folder", kStatusSuccess, "C:\\Zevra"},
      {"Raw", kStatusSuccess, "ab"},
      {"NoNul", kStatusSuccess, "xyz"},
      {"Missing", kStatusFileNotFound, "unchanged"},
  };
  for (const auto& c : cases) {
    std::string out = "unchanged";
    EXPECT_EQ(ReadRegistryString(platform, kMachine, kProductKey, c.name, out), c.status)
        << c.name;
    EXPECT_EQ(out, c.text) << c.name;
  }
  // A missing key fails at the open, before any query, while "Missing" above fails at the first
  // query. Both end with the same status.
  std::string out = "unchanged";
  EXPECT_EQ(ReadRegistryString(platform, kMachine, "Software\\Nobody\\", "Folder", out),
            kStatusFileNotFound);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(platform.OpenRegistryKeys(), 0u);
}

TEST(ReadRegistryDword, TakesAtMostFourBytesLittleEndian) {
  FakePlatform platform;
  platform.SetRegistryDword(kProductKey, "Dword", 0x103);
  platform.SetRegistryDword(kProductKey, "AllOnes", 0xFFFFFFFF);
  // Binary data is read just like a DWORD: the bytes 07 01 00 00 give 0x107.
  platform.SetRegistryBinary(kProductKey, "Four", {0x07, 0x01, 0x00, 0x00});
  platform.SetRegistryBinary(kProductKey, "Two", {0x34, 0x12});
  // The first four of these bytes would make 0x103, but oversized data must fail and leave 42 in
  // place, not be cut down to a plausible number.
  platform.SetRegistryBinary(kProductKey, "Eight", {3, 1, 0, 0, 0, 0, 0, 0});
  const struct {
    const char* name;
    uint32_t status;
    int32_t value;
  } cases[] = {
      {"Dword", kStatusSuccess, 0x103},
      {"AllOnes", kStatusSuccess, -1},
      {"Four", kStatusSuccess, 0x107},
      {"Two", kStatusSuccess, 0x1234},  // the bytes it does not cover are zero
      {"Eight", kStatusMoreData, 42},
      {"Missing", kStatusFileNotFound, 42},
  };
  for (const auto& c : cases) {
    int32_t out = 42;
    EXPECT_EQ(ReadRegistryDword(platform, kMachine, kProductKey, c.name, out), c.status)
        << c.name;
    EXPECT_EQ(out, c.value) << c.name;
  }
  EXPECT_EQ(platform.OpenRegistryKeys(), 0u);
}

TEST(JoinPath, OneBackslashBetweenFolderAndName) {
  // The "C:/pkg/" case shows that a forward slash does not count as a separator: a backslash is
  // still added after it.
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"", "prod-kx_pro.qdu", "prod-kx_pro.qdu"},
      {"C:\\pkg", "prod-kx_pro.qdu", "C:\\pkg\\prod-kx_pro.qdu"},
      {"C:\\pkg\\", "prod-kx_pro.qdu", "C:\\pkg\\prod-kx_pro.qdu"},
      {"C:\\pkg", "\\x", "C:\\pkg\\x"},
      {"C:/pkg/", "prod-kx_pro.qdu", "C:/pkg/\\prod-kx_pro.qdu"},
      {"C:\\pkg", "", "C:\\pkg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
  }
}

TEST(SetupFolder, AppendsSetupUnconditionally) {
  EXPECT_EQ(SetupFolder("C:\\Zevra"), "C:\\Zevra\\setup\\");
  // Unlike JoinPath, SetupFolder does not look at the end of the folder, so a trailing backslash
  // is doubled.
  EXPECT_EQ(SetupFolder("C:\\Zevra\\"), "C:\\Zevra\\\\setup\\");
  // JoinPath adds no separator here, because SetupFolder's result already ends in one.
  EXPECT_EQ(JoinPath(SetupFolder("C:\\Zevra"), "setup.ini"), "C:\\Zevra\\setup\\setup.ini");
}

}  // namespace
}  // namespace qdb
