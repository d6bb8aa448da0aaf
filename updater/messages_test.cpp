/*
 * Pins how the user's language is reduced to Czech or English, how a message is fetched by id from
 * string blocks, and how placeholders in a text are replaced. The loading tests run on a fresh
 * FakePlatform, so a block that one test replaces cannot reach another. A table of expected texts
 * checks every listed message in both languages; the remaining loading tests probe small buffers,
 * absent entries and damaged blocks. The replacement tests need no platform, as they work on a
 * plain string.
 */
#include "updater/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fake_platform.h"

namespace qdb {
namespace {

TEST(FoldLanguage, CzechAndSlovakFoldToCzechAllElseToEnglish) {
  // The high word of the id is ignored, so 0x10405 and 0xFFFF041B still fold to 1029. The low word
  // must match as a whole: 0x0805 shares the primary language of 0x0405 but folds to 1033.
  const struct { uint32_t id; uint16_t expected; } cases[] = {
      {0x0405, 1029}, {0x041B, 1029}, {0x10405, 1029}, {0xFFFF041B, 1029},
      {0x0409, 1033}, {0x0407, 1033}, {0, 1033},       {0x0816, 1033},
      {0x0805, 1033}, {0x0404, 1033},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FoldLanguage(c.id), c.expected) << std::hex << c.id;
  }
}

TEST(ChooseLanguage, ByPrimaryLanguageOfTheUser) {
  // Here only the primary language, the low ten bits, decides. 0x0805 and 0x0405 both give 5
  // there, so both choose Czech, although FoldLanguage sends 0x0805 to English.
  const struct { uint16_t user; uint16_t expected; } cases[] = {
      {0x0405, 1029},  // Czech
      {0x041B, 1029},  // Slovak
      {0x0805, 1029},  // Czech primary language, other sublanguage
      {0x0407, 1033},  // German
      {0x0415, 1033},  // Polish
      {0x0411, 1033},  // Japanese
      {0x0409, 1033},  // English
      {0x0000, 1033},
  };
  FakePlatform platform;
  for (const auto& c : cases) {
    platform.userLanguage = c.user;
    EXPECT_EQ(ChooseLanguage(platform), c.expected) << std::hex << c.user;
  }
}

// One row of the expected table. The texts keep their placeholders, because loading does not fill
// them in; that is left to ReplacePlaceholder.
struct Message {
  uint32_t id;
  const char* english;
  const char* czech;
};

// The whole table, as the user must see it.
const Message kMessages[] = {
    {128, "Error", "Chyba"},
    {129, "Message", "Zpráva"},
    {130, "Update successful.", "Aktualizace proběhla úspěšně."},
    {256, "Database updated from %OLDVER% to %NEWVER%.\n",
     "Databáze QDB byla aktualizována z verze %OLDVER% na verzi %NEWVER%.\n"},
    {257, "QDB database is already up to date.", "Databáze QDB je již aktuální."},
    {258,
     "Extracting from the file archive failed. It's probably broken, download "
     "again, please.",
     "Souborový archív je pravděpodobně poškozen. Stáhněte jej znovu, prosím."},
    {259, "Not enough memory to perform the task.", "Nedostatek paměti."},
    {260,
     "zevra 4 is probably not yet installed or the installation is broken.\n"
     "Download full install package and reinstall, please.",
     "zevra 4 pravděpodobně není nainstalován, nebo je instalace poškozena.\n"
     "Stáhněte, prosím, plný instalační soubor a přeinstalujte."},
    {261,
     "This QDB database depends on program version %NSVER%.\nYou've got "
     "version %OSVER% installed.\nDownload and install full setup package, "
     "please.",
     "Tato verze databáze závisí na verzi programu %NSVER%.\nNainstalována je "
     "pouze verze %OSVER%.\nStáhněte a nainstalujte plný instalační soubor."},
    {262,
     "Can't install QDB update. Please, report following errorcodes:\n"
     "Ver:%OSVER%\nSI: %SIERROR%\nST: %STERROR%\nLE: %LEERROR%.",
     "Nelze nainstalovat novou verzi.\nProsím, dejte nám na vědomí tyto "
     "chybové hodnoty:\nVer:%OSVER%\nSI: %SIERROR%\nST: %STERROR%\nLE: "
     "%LEERROR%."},
    {263,
     "Installer program is currently used by another process. Try again "
     "later, please.",
     "Instalační program je právě využíván jinou částí zevrau. Zkuste to za "
     "chvíli znovu, prosím."},
    {264,
     "This QDB database is older then currently installed. You don't need to "
     "update QDB.",
     "Tato verze databáze je starší než aktuálně nainstalovaná. Aktualizace "
     "není potřeba."},
    {265,
     "This program updates QDB database only for program version 4.1. Please "
     "run QDB update for older version or upgrade.",
     "Tento program slouží k aktualizaci databáze pouze u programu verze 4.1. "
     "Použijte prosím program pro aktualizaci starší verze."},
};

// UTF-16 length of a UTF-8 text (all our texts lie in the BMP).
uint32_t Utf16Length(const char* text) {
  uint32_t units = 0;
  // A UTF-8 continuation byte has the form 10xxxxxx, so counting the other bytes counts
  // characters, and a BMP character is one UTF-16 unit. For example "á" is the bytes C3 A1: C3 is
  // counted and A1 is not.
  for (; *text != '\0'; ++text) units += (*text & 0xC0) != 0x80;
  return units;
}

TEST(LoadMessage, EveryMessageInBothLanguages) {
  FakePlatform platform;
  for (const Message& m : kMessages) {
    for (const auto& [language, text] :
         {std::pair{kLanguageEnglish, m.english}, std::pair{kLanguageCzech, m.czech}}) {
      // The buffer is new and empty for each text, so a load that writes nothing fails the
      // comparison instead of passing on the previous text.
      char buffer[0x8000] = "";
      EXPECT_EQ(LoadMessage(platform, 0, m.id, buffer, sizeof buffer, language),
                Utf16Length(text)) << m.id << " in " << language;
      EXPECT_STREQ(buffer, text) << m.id << " in " << language;
    }
  }
}

TEST(LoadMessage, CountsUtf16UnitsNotBytes) {
  FakePlatform platform;
  char buffer[256] = "";
  // The text has 29 characters, five of them two bytes long in UTF-8, so a byte count would give
  // 34.
  EXPECT_EQ(LoadMessage(platform, 0, 130, buffer, sizeof buffer, kLanguageCzech), 29u);
  EXPECT_STREQ(buffer, "Aktualizace proběhla úspěšně.");
}

TEST(LoadMessage, AbsentMessageLeavesTheBufferAlone) {
  // A block holds 16 messages: the block number is id / 16 + 1 and the entry is id % 16. Id 131 is
  // therefore entry 3 of block 9, id 266 is entry 10 of block 17, and id 100 falls into block 7.
  const struct { uint32_t id; uint16_t language; } cases[] = {
      {131, kLanguageCzech},   // empty entry of block 9
      {266, kLanguageEnglish},  // empty entry of block 17
      {100, kLanguageEnglish},  // block 7 does not exist
      {128, 1031},              // no German table
  };
  FakePlatform platform;
  for (const auto& c : cases) {
    // The marker text is needed because a return of 0 alone would not show whether the buffer had
    // been emptied.
    char buffer[16] = "untouched";
    EXPECT_EQ(LoadMessage(platform, 0, c.id, buffer, sizeof buffer, c.language), 0u) << c.id;
    EXPECT_STREQ(buffer, "untouched") << c.id;
  }
}

// The terminator always lands inside the buffer: a text that fills the whole
// buffer would need one byte more, so it loads as the empty text instead.
TEST(LoadMessage, TerminatorStaysInsideTheBuffer) {
  // "Zpráva" is 6 units and 7 bytes of UTF-8: it needs a buffer of 8.
  const struct { uint32_t size; const char* expected; } cases[] = {
      {1, ""}, {6, ""}, {7, ""}, {8, "Zpráva"}, {9, "Zpráva"},
  };
  FakePlatform platform;
  for (const auto& c : cases) {
    char buffer[16];
    // The filler makes an overrun visible: the byte just after the offered size must still be 'G'.
    // The largest size tried is 9, so that byte lies inside the 16-byte array.
    std::memset(buffer, 'G', sizeof buffer);
    // The result is 6 for every size, even when the text did not fit and came back empty. It tells
    // the length of the stored message, not how much was written, so a caller must look at the
    // buffer to learn whether it got the text.
    EXPECT_EQ(LoadMessage(platform, 0, 129, buffer, c.size, kLanguageCzech), 6u);
    EXPECT_STREQ(buffer, c.expected) << c.size;
    EXPECT_EQ(buffer[c.size], 'G') << "wrote past a buffer of " << c.size;
  }
}

TEST(LoadMessage, ZeroSizedBufferIsNotWritten) {
  FakePlatform platform;
  char guard = 'G';
  // With size 0 there is no room even for the terminator, so one guard byte is enough to catch a
  // write. The result is 0 although message 128 exists, unlike a buffer that is merely too small.
  EXPECT_EQ(LoadMessage(platform, 0, 128, &guard, 0, kLanguageEnglish), 0u);
  EXPECT_EQ(guard, 'G');
}

// A damaged block ends the walk where it runs out instead of reading past it.
TEST(LoadMessage, BlockCutShortIsReadNoFurther) {
  // An entry is a 16-bit little-endian count followed by that many UTF-16 units. In the second
  // case the count 3 asks for 6 bytes but only 2 remain; in the third, entry 0 uses up all 4 bytes
  // and leaves no count for entry 1.
  const struct { std::vector<uint8_t> block; uint32_t id; } cases[] = {
      {{0}, 0},                           // half a count
      {{3, 0, 'a', 0}, 0},                // fewer units than counted
      {{1, 0, 'a', 0}, 1},                // ends before entry 1
      {{0xFF, 0xFF, 'a', 0}, 0},          // count far beyond the block
  };
  FakePlatform platform;
  for (const auto& c : cases) {
    // Block 17 holds the ids from 256 to 271, so 256 + c.id addresses entry c.id of the damaged
    // block.
    platform.SetStringBlock(17, kLanguageEnglish, c.block);
    char buffer[16] = "untouched";
    EXPECT_EQ(LoadMessage(platform, 0, 256 + c.id, buffer, sizeof buffer, kLanguageEnglish), 0u);
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST(LoadMessage, WalksPastEarlierEntriesOfTheBlock) {
  FakePlatform platform;
  // Entry 0 is "ab" in 6 bytes, entry 1 is empty but still takes 2 bytes for its count, and entry
  // 2 starts at offset 8 with "c". A walk that gave empty entries no space would read the wrong
  // count.
  platform.SetStringBlock(17, kLanguageEnglish, {2, 0, 'a', 0, 'b', 0, 0, 0, 1, 0, 'c', 0});
  char buffer[16] = "";
  EXPECT_EQ(LoadMessage(platform, 0, 256 + 2, buffer, sizeof buffer, kLanguageEnglish), 1u);
  EXPECT_STREQ(buffer, "c");
}

TEST(ReplacePlaceholder, ReplacesEveryOccurrenceOnce) {
  // Inserted text is not searched again, so a value that contains the placeholder neither loops
  // nor grows further. Matches do not overlap: in "%X%X%" the first match uses the middle percent
  // sign, which leaves "1X%". An empty placeholder matches nothing.
  const struct {
    const char* text;
    const char* placeholder;
    const char* value;
    const char* expected;
  } cases[] = {
      {"a %X% b %X%", "%X%", "1", "a 1 b 1"},
      {"a %X% b %X%", "%X%", "%X%%X%", "a %X%%X% b %X%%X%"},
      {"(%X%) and %X%", "%X%", "(%X%)", "(%X%) and (%X%)"},
      {"%X%%X%", "%X%", "", ""},
      {"%X%X%", "%X%", "1", "1X%"},
      {"no placeholder", "%X%", "1", "no placeholder"},
      {"", "%X%", "1", ""},
      {"%X%", "", "1", "%X%"},
      {"%X%", "%X%", "%X%", "%X%"},
      {"Ver:%OSVER%\nLE: %LEERROR%.", "%OSVER%", "4.1.263", "Ver:4.1.263\nLE: %LEERROR%."},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ReplacePlaceholder(text, c.placeholder, c.value);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.placeholder << " / " << c.value;
  }
}

TEST(ReplacePlaceholder, NullPlaceholderOrValueChangesNothing) {
  std::string text = "a %X%";
  // A null value is not the same as an empty one: an empty value deletes the placeholder, a null
  // value leaves it in the text.
  ReplacePlaceholder(text, nullptr, "1");
  ReplacePlaceholder(text, "%X%", nullptr);
  EXPECT_EQ(text, "a %X%");
}

}  // namespace
}  // namespace qdb
