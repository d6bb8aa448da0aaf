// The Linux platform through Platform::Default() and Extraction::Default(),
// against real files, environment variables and a real shared library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/extraction.h"
#include "platform/posix/locale_language.h"
#include "platform/platform.h"

namespace qdb {
namespace {

namespace fs = std::filesystem;

// A scratch folder and environment variables restored afterwards.
class PosixPlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    folder_ = fs::temp_directory_path() /
              ("qdb_platform_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // An absent value means the variable did not exist before the test, so it is removed again
    // instead of being set to "".
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    fs::remove_all(folder_);
  }
  void SetEnv(const std::string& name, const char* value) {
    // Only the first change of a variable records its value. A later one would record what the
    // test itself had set, and TearDown would restore that.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  std::string Write(const std::string& name, const std::string& text) {
    fs::path path = folder_ / name;
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the path is handed out.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string Backslashed(std::string path) {
    // Gives a Linux path the Windows form, to check that the platform converts it back.
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    return path;
  }

  // Both objects are shared by all tests of the process, so keys and library errors left by one
  // test are still there in the next.
  Platform& platform_ = Platform::Default();
  Extraction& extraction_ = Extraction::Default();
  fs::path folder_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Ends in a backslash although the section in the test's file does not: opening must accept both
// forms.
constexpr const char* kProductKey = "Software\\Mirolt Software\\Zevra\\4.0\\";

TEST_F(PosixPlatformTest, RegistryFollowsRegQueryValueSizeProtocol) {
  SetEnv("QDBUPDATE_REGISTRY",
         Write("r.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Mirolt Software\\Zevra\\4.0]\n"
                        "\"Zevra4ProgramFolder\"=\"C:\\\\Zevra\"\n").c_str());
  RegistryKey key = 0;
  ASSERT_EQ(platform_.OpenRegistryKey(RegistryRoot::LocalMachine, kProductKey, &key), 0u);

  uint32_t size = 0;
  // A null buffer asks for the size alone.
  EXPECT_EQ(platform_.QueryRegistryValue(key, "Zevra4ProgramFolder", nullptr, &size), 0u);
  EXPECT_EQ(size, 9u);  // "C:\Zevra" and its NUL

  uint8_t data[16] = {};
  // One byte short of the nine needed: the call must fail, yet still report the full size so that
  // the caller can try again.
  size = 8;
  EXPECT_EQ(platform_.QueryRegistryValue(key, "Zevra4ProgramFolder", data, &size),
            kStatusMoreData);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(data[0], 0);  // nothing copied

  size = sizeof data;
  // Value names are found whatever their case.
  EXPECT_EQ(platform_.QueryRegistryValue(key, "zevra4programfolder", data, &size), 0u);
  EXPECT_EQ(size, 9u);
  EXPECT_STREQ(reinterpret_cast<char*>(data), "C:\\Zevra");

  EXPECT_EQ(platform_.QueryRegistryValue(key, "SetupVersion", nullptr, &size),
            kStatusFileNotFound);
  // A closed key must be refused as a handle, not answered as if the value were missing.
  platform_.CloseRegistryKey(key);
  EXPECT_EQ(platform_.QueryRegistryValue(key, "Zevra4ProgramFolder", nullptr, &size),
            kStatusInvalidHandle);
}

TEST_F(PosixPlatformTest, RegistryIsEmptyWithoutItsFile) {
  RegistryKey key = 0;
  // Unset, empty and unreadable must all look like a registry without the key. The cast gives the
  // list a single element type, which a bare nullptr would prevent.
  for (const char* file : {static_cast<const char*>(nullptr), "", "/nonexistent/r.reg"}) {
    SetEnv("QDBUPDATE_REGISTRY", file);
    EXPECT_EQ(platform_.OpenRegistryKey(RegistryRoot::LocalMachine, kProductKey, &key),
              kStatusFileNotFound);
  }
}

TEST_F(PosixPlatformTest, ProfileReadsWindowsPathsAndFallsBackToDefault) {
  std::string ini = Write("setup.ini", "[Parts]\npart.qdb = abc-40301\n");
  char buffer[64];
  // Section and key are matched without regard to case, and the spaces around "=" are not part of
  // the value. The result counts the 9 characters without the terminator.
  EXPECT_EQ(platform_.ReadProfileString("parts", "PART.QDB", "", buffer, sizeof buffer,
                                        Backslashed(ini).c_str()),
            9u);
  EXPECT_STREQ(buffer, "abc-40301");

  // The section exists but the key does not, so the default is copied and its length, 4, is
  // returned.
  EXPECT_EQ(platform_.ReadProfileString("Parts", "part.news", "none", buffer, sizeof buffer,
                                        ini.c_str()),
            4u);
  EXPECT_STREQ(buffer, "none");
  std::string missing = (folder_ / "missing.ini").string();
  EXPECT_EQ(platform_.ReadProfileString("Parts", "part.qdb", "", buffer, sizeof buffer,
                                        missing.c_str()),
            0u);
  EXPECT_STREQ(buffer, "");
}

TEST_F(PosixPlatformTest, OpensFilesNamedWithBackslashes) {
  std::string path = Write("data.bin", "0123456789");
  int fd = platform_.OpenReadOnly(Backslashed(path).c_str());
  ASSERT_GE(fd, 0);
  // Seeking to the end gives the file's size, 10; three bytes back from the end is position 7.
  EXPECT_EQ(platform_.SeekFile(fd, 0, 2), 10);
  EXPECT_EQ(platform_.SeekFile(fd, -3, 2), 7);
  char buffer[8] = {};
  // Eight bytes are asked for and three remain, which is a short read and no error. The zeroed
  // buffer supplies the terminator for the comparison below.
  EXPECT_EQ(platform_.ReadFile(fd, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "789");
  // The end of the file is 0, distinct from the -1 of a failure.
  EXPECT_EQ(platform_.ReadFile(fd, buffer, sizeof buffer), 0);
  // Opened for reading only: a write fails as the Windows runtime's does.
  EXPECT_EQ(platform_.WriteFile(fd, "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(platform_.CloseFile(fd), 0);
}

TEST_F(PosixPlatformTest, OpenFailsWithTheRuntimeErrno) {
  EXPECT_EQ(platform_.OpenReadOnly((folder_ / "missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  // Linux itself would open the folder, so this error comes from the platform's own check.
  EXPECT_EQ(platform_.OpenReadOnly(folder_.c_str()), -1);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(PosixPlatformTest, LibraryCallsGiveWindowsCodes) {
  LibraryHandle library = platform_.LoadLibrary(Backslashed(QDB_TEST_LIBRARY).c_str());
  ASSERT_NE(library, 0u);
  auto add = reinterpret_cast<int (*)(int, int)>(platform_.FindEntryPoint(library, "qdbTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // The handle is valid and just the name is unknown, so the code must be the one for a missing
  // procedure, not for a bad handle.
  EXPECT_EQ(platform_.FindEntryPoint(library, "qdbTestMissing"), nullptr);
  EXPECT_EQ(platform_.LastError(), kStatusProcNotFound);
  platform_.FreeLibrary(library);

  EXPECT_EQ(platform_.LoadLibrary((folder_ / "missing.so").c_str()), 0u);
  EXPECT_EQ(platform_.LastError(), 126u);
  // A file that is no library fails the same way.
  EXPECT_EQ(platform_.LoadLibrary(Write("bad.so", "not a library").c_str()), 0u);
  EXPECT_EQ(platform_.LastError(), 126u);
}

TEST_F(PosixPlatformTest, UserLanguageComesFromTheFirstLocaleVariableSet) {
  // An empty LC_ALL is passed over like an unset one, but "C" counts as set: it ends the search
  // and gives 0x0409 even though LC_MESSAGES names Czech.
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    uint16_t expected;
  } cases[] = {
      {"cs_CZ.UTF-8", "de_DE.UTF-8", "fr_FR", 0x0405},
      {"", "sk_SK.UTF-8", "fr_FR", 0x041B},
      {nullptr, nullptr, "pl_PL.UTF-8", 0x0415},
      {nullptr, nullptr, nullptr, 0x0409},
      {"C", "cs_CZ.UTF-8", nullptr, 0x0409},
  };
  for (const Case& c : cases) {
    // A null here removes the variable, so the locale of the machine running the test cannot leak
    // into a case.
    SetEnv("LC_ALL", c.all);
    SetEnv("LC_MESSAGES", c.messages);
    SetEnv("LANG", c.lang);
    EXPECT_EQ(platform_.UserDefaultLanguage(), c.expected)
        << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(LanguageFromLocaleTest, KnownLowerCaseLanguageCodesMapAndTheRestIsEnglish) {
  // The territory does not matter, so "de_AT" gives the same as German elsewhere. "csb_PL" starts
  // like "cs" and "CS_CZ" differs from it in case; neither may match.
  struct Case {
    const char* locale;
    uint16_t expected;
  } cases[] = {
      {"cs_CZ.UTF-8", 0x0405}, {"cs", 0x0405},          {"sk_SK", 0x041B},
      {"de_AT.UTF-8", 0x0407}, {"es_ES@euro", 0x040A},  {"fr_CA", 0x040C},
      {"it_IT", 0x0410},       {"nl_BE.UTF-8", 0x0413}, {"pl_PL", 0x0415},
      {"en_US.UTF-8", 0x0409}, {"ja_JP", 0x0409},       {"C.UTF-8", 0x0409},
      {"POSIX", 0x0409},       {"", 0x0409},            {"csb_PL", 0x0409},
      {"CS_CZ", 0x0409},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LanguageFromLocale(c.locale), c.expected) << c.locale;
  }
}

TEST(PosixConvertToAnsiTest, WritesUtf8OnlyWhenItFits) {
  Platform& platform = Platform::Default();
  const char16_t text[] = u"Zpráva \U0001F600";
  // The count leaves out the terminator. The emoji takes two UTF-16 units, so the text is 9 units
  // long and becomes 12 bytes of UTF-8.
  const uint32_t count = sizeof text / sizeof text[0] - 1;
  const std::string expected = "Zpr\xC3\xA1va \xF0\x9F\x98\x80";
  char out[32];
  EXPECT_EQ(platform.ConvertToAnsi(text, count, out, sizeof out), expected.size());
  EXPECT_EQ(std::string(out, expected.size()), expected);
  // A buffer of exactly the text's size is enough, since no terminator is added. One byte less
  // gives 0 instead of a cut text.
  EXPECT_EQ(platform.ConvertToAnsi(text, count, out, expected.size()), expected.size());
  EXPECT_EQ(platform.ConvertToAnsi(text, count, out, expected.size() - 1), 0u);

  // Half a surrogate pair has no character of its own and becomes U+FFFD, three bytes in UTF-8: 1
  // + 3 + 1 = 5.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(platform.ConvertToAnsi(lone, 3, out, sizeof out), 5u);
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(std::string(out, 5), "a\xEF\xBF\xBD" "b");
}

TEST(PosixOwnPathTest, CutsToTheBufferAsGetModuleFileNameDoes) {
  Platform& platform = Platform::Default();
  char full[4096];
  uint32_t length = platform.OwnPath(full, sizeof full);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(fs::path(full), fs::canonical("/proc/self/exe"));

  char cut[5];
  // Four characters and the terminator fill the buffer, and a result equal to the buffer's size
  // tells the caller that the path was cut.
  EXPECT_EQ(platform.OwnPath(cut, sizeof cut), sizeof cut);
  EXPECT_EQ(std::string(cut), std::string(full, 4));
}

TEST(PosixShowMessageTest, PrintsCaptionRuleAndText) {
  Platform& platform = Platform::Default();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // One message of each kind, with both streams captured, shows that each goes to its own stream
  // and not to the other as well.
  platform.ShowMessage("Update successful.", "Message", kMessageIconInformation);
  platform.ShowMessage("Broken.", "Error", kMessageIconError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Message\n-------\nUpdate successful.\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error\n-----\nBroken.\n");
}

}  // namespace
}  // namespace qdb

namespace qdb {
namespace {

// TMPDIR when absolute, else /tmp; only within the length asked for.
TEST_F(PosixPlatformTest, TemporaryFolderIsTmpdirWhenAbsolute) {
  std::string path;
  SetEnv("TMPDIR", "/var/tmp//");
  // The trailing slashes go before the length is measured: "/var/tmp" has 8 characters, so 8 is
  // just enough and 7 is too few.
  EXPECT_EQ(extraction_.TemporaryFolder(path, 8), 0u);
  EXPECT_EQ(path, "/var/tmp");
  EXPECT_EQ(extraction_.TemporaryFolder(path, 7), kStatusFilenameTooLong);
  // A relative, empty or unset TMPDIR falls back to /tmp; npos sets no limit on the length.
  for (const char* unusable : {"relative/tmp", "", static_cast<const char*>(nullptr)}) {
    SetEnv("TMPDIR", unusable);
    EXPECT_EQ(extraction_.TemporaryFolder(path, std::string::npos), 0u);
    EXPECT_EQ(path, "/tmp");
  }
}

TEST_F(PosixPlatformTest, RandomBytesDiffer) {
  uint8_t first[16] = {}, second[16] = {};
  ASSERT_EQ(extraction_.RandomBytes(first, sizeof first), 0u);
  ASSERT_EQ(extraction_.RandomBytes(second, sizeof second), 0u);
  // Two equal draws of 16 random bytes are too unlikely to happen by chance, so equality would
  // mean that the source repeats itself or fills nothing.
  EXPECT_NE(std::string(first, first + 16), std::string(second, second + 16));
}

// A private folder is the user's alone from its creation, is never reused,
// and a cleaner leaves it alone while it is held. Its mode and its files'
// are the owner's whole, whatever the umask takes.
TEST_F(PosixPlatformTest, PrivateFolderIsOwnerOnlyNewAndHeld) {
  // The last two masks take the owner's own bits. Creation alone would then leave a folder that
  // its owner cannot open, so they show that the mode is set again afterwards.
  for (mode_t umask : {022, 0700, 0777}) {
    SCOPED_TRACE(umask);
    // The umask belongs to the whole process, so the old one is kept and put back at the end of
    // the round.
    const mode_t saved = ::umask(umask);
    const std::string path = (folder_ / "qdb-sfx-held").string();
    FolderHold hold = 0;
    ASSERT_EQ(extraction_.CreatePrivateFolder(path.c_str(), &hold), 0u);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    FolderHold again = 0;
    EXPECT_EQ(extraction_.CreatePrivateFolder(path.c_str(), &again), kStatusAlreadyExists);

    const int fd = extraction_.CreatePrivateFile(hold, path.c_str(), "qdbupdate");
    ASSERT_NE(fd, -1);
    EXPECT_EQ(platform_.WriteFile(fd, "#!", 2), 2);
    platform_.CloseFile(fd);
    EXPECT_EQ(fs::status(path + "/qdbupdate").permissions(), fs::perms::owner_all);
    // The same name a second time must fail, not open or empty the file already there.
    EXPECT_EQ(extraction_.CreatePrivateFile(hold, path.c_str(), "qdbupdate"), -1);
    EXPECT_EQ(errno, EEXIST);

    // The lock belongs to the open descriptor, not to the process, so the cleaner's own open of
    // the folder is refused the lock even though this same process holds it.
    extraction_.RemoveStaleFolders(folder_.c_str(), "qdb-sfx-");
    EXPECT_TRUE(fs::exists(path + "/qdbupdate"));
    // Removal also gives up the hold, and it frees the name for the next round.
    EXPECT_EQ(extraction_.RemoveFolder(path.c_str(), hold), 0u);
    EXPECT_FALSE(fs::exists(path));
    ::umask(saved);
  }
}

// Stale folders of the user go with their files; links, plain files, other
// names and another user's folder stay, and nothing behind a link is
// touched.
TEST_F(PosixPlatformTest, StaleFoldersGoAndNothingElse) {
  // Made without a hold, so nothing has it locked, as after a run that ended early.
  const fs::path stale = folder_ / "qdb-sfx-stale";
  fs::create_directories(stale);
  std::ofstream(stale / "part.qdb") << "left over";
  const fs::path elsewhere = folder_ / "elsewhere";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "keep") << "keep";
  // The prefix fits, but the cleaner opens without following links and so skips it. The plain file
  // below is skipped because it is no folder.
  fs::create_directory_symlink(elsewhere, folder_ / "qdb-sfx-link");
  std::ofstream(folder_ / "qdb-sfx-file") << "a file";
  fs::create_directories(folder_ / "other-stale");
  const fs::path others = folder_ / "qdb-sfx-others";
  fs::create_directories(others);
  std::ofstream(others / "part.qdb") << "theirs";
  // Only root can give a folder away; others keep it their own.
  const bool givenAway = ::chown(others.c_str(), ::geteuid() + 1, ::getegid()) == 0;

  extraction_.RemoveStaleFolders(folder_.c_str(), "qdb-sfx-");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::is_symlink(folder_ / "qdb-sfx-link"));
  EXPECT_TRUE(fs::exists(elsewhere / "keep"));
  EXPECT_TRUE(fs::exists(folder_ / "qdb-sfx-file"));
  EXPECT_TRUE(fs::exists(folder_ / "other-stale"));
  // As root the folder now belongs to someone else and must stay. Otherwise chown failed, the
  // folder is still the user's own, and it must be gone like any stale one.
  EXPECT_EQ(fs::exists(others / "part.qdb"), givenAway);
}

// A script in a held folder, run from it.
class HeldFolder : public PosixPlatformTest {
 protected:
  void SetUp() override {
    PosixPlatformTest::SetUp();
    path_ = (folder_ / "qdb-sfx-run").string();
    ASSERT_EQ(extraction_.CreatePrivateFolder(path_.c_str(), &hold_), 0u);
  }
  void TearDown() override {
    // Zero means that the test has removed the folder itself. A hold is the descriptor plus one,
    // so a real one is not zero.
    if (hold_ != 0) extraction_.RemoveFolder(path_.c_str(), hold_);
    PosixPlatformTest::TearDown();
  }
  void Script(const char* name, const std::string& text) {
    const int fd = extraction_.CreatePrivateFile(hold_, path_.c_str(), name);
    ASSERT_NE(fd, -1);
    // The first line names the interpreter, which is what lets the kernel run a text file as a
    // program.
    const std::string script = "#!/bin/sh\n" + text + "\n";
    ASSERT_EQ(platform_.WriteFile(fd, script.data(), static_cast<uint32_t>(script.size())),
              static_cast<int>(script.size()));
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    platform_.CloseFile(fd);
  }

  std::string path_;
  FolderHold hold_ = 0;
};

TEST_F(HeldFolder, RunProgramPassesEachArgumentAndGivesItsExitCode) {
  // The argument holds a space and a quote, so it matches only if it arrives as one piece and
  // unchanged. The exit code keeps its low eight bits: 300 becomes 44.
  Script("args", "test \"$1\" = 'a \"b' && exit 300");
  // The shell ends itself with SIGTERM, number 15, which must be reported as 128 + 15 = 143.
  Script("killed", "kill -TERM $$");
  // Written by a plain stream, so it has no execute permission and starting it must fail.
  std::ofstream(folder_ / "qdb-sfx-run" / "text") << "text";
  uint32_t exitCode = 0;
  ASSERT_EQ(extraction_.RunProgram(hold_, path_.c_str(), "args", {"a \"b"}, &exitCode), 0u);
  EXPECT_EQ(exitCode, 300u & 0xFF);
  ASSERT_EQ(extraction_.RunProgram(hold_, path_.c_str(), "killed", {}, &exitCode), 0u);
  EXPECT_EQ(exitCode, 128u + 15);
  // A program that cannot be started shows up in the returned status, not as an exit code.
  EXPECT_NE(extraction_.RunProgram(hold_, path_.c_str(), "missing", {}, &exitCode), 0u);
  EXPECT_NE(extraction_.RunProgram(hold_, path_.c_str(), "text", {}, &exitCode), 0u);
}

// Someone who may rename in the temporary folder (no sticky bit) moves the
// held folder and puts a link to a folder of theirs in its place: files
// still go to the held folder, nothing runs, neither theirs nor ours, and
// the removal empties the held folder and leaves the link's target alone.
TEST_F(HeldFolder, AFolderRenamedUnderItsHolderRunsNothing) {
  const fs::path ran = folder_ / "ran";
  // Either script would create this one file, so its absence at the end proves that neither of
  // them ran.
  Script("qdbupdate", "touch '" + ran.string() + "'");
  const fs::path moved = folder_ / "moved";
  // The hold follows the folder itself, not its name, so it now refers to "moved".
  fs::rename(path_, moved);
  const fs::path theirs = folder_ / "theirs";
  fs::create_directories(theirs);
  std::ofstream(theirs / "qdbupdate") << "#!/bin/sh\ntouch '" << ran.string() << "'\n";
  // The other script has to be runnable, or the test would pass merely because it could not start.
  fs::permissions(theirs / "qdbupdate", fs::perms::owner_all);
  fs::create_directory_symlink(theirs, path_);

  // The file is made through the held descriptor; the path, which now leads to the other folder,
  // must not decide where it goes.
  const int fd = extraction_.CreatePrivateFile(hold_, path_.c_str(), "part.qdb");
  ASSERT_NE(fd, -1);
  platform_.CloseFile(fd);
  EXPECT_TRUE(fs::exists(moved / "part.qdb"));
  EXPECT_FALSE(fs::exists(theirs / "part.qdb"));
  uint32_t exitCode = 0;
  // The path now names a link, whose identity differs from the held folder's, so the call gives up
  // before it starts a process.
  EXPECT_NE(extraction_.RunProgram(hold_, path_.c_str(), "qdbupdate", {}, &exitCode), 0u);
  EXPECT_FALSE(fs::exists(ran));

  extraction_.RemoveFolder(path_.c_str(), hold_);
  // The hold is spent; clearing it keeps TearDown from removing the folder and closing the
  // descriptor a second time.
  hold_ = 0;
  EXPECT_TRUE(fs::exists(theirs / "qdbupdate"));
  // The held folder is emptied but stays under its new name, since the path given for its removal
  // no longer names it.
  EXPECT_TRUE(fs::is_empty(moved));
}

}  // namespace
}  // namespace qdb
