#include "signature/text_digest.h"

#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace qdb {
namespace {

using Digest = std::array<uint8_t, kDigestSize>;

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

Digest Md5Of(const std::string& s) {
  Digest d;
  Md5Digest(d.data(), Bytes(s), static_cast<uint32_t>(s.size()));
  return d;
}

// Every case runs through each filter this processor runs.
class TextDigestTest : public testing::TestWithParam<TextFilter> {
 protected:
  void SetUp() override {
    if (!TextFilterRuns(GetParam())) GTEST_SKIP() << "filter does not run here";
  }

  Digest TextOf(const std::string& s) { return MarkedOf(s, nullptr); }

  Digest MarkedOf(const std::string& s, const char* marker) {
    Digest d;
    MarkedTextDigest(GetParam(), d.data(), Bytes(s), static_cast<uint32_t>(s.size()), marker);
    return d;
  }
};
using MarkedTextDigestTest = TextDigestTest;

const auto kFilters = testing::Values(TextFilter::kPortable, TextFilter::kSse2);
std::string FilterName(const testing::TestParamInfo<TextFilter>& info) {
  return info.param == TextFilter::kPortable ? "Portable" : "Sse2";
}
INSTANTIATE_TEST_SUITE_P(Filters, TextDigestTest, kFilters, FilterName);
INSTANTIATE_TEST_SUITE_P(Filters, MarkedTextDigestTest, kFilters, FilterName);

TEST(TextDigestEntryPoints, UseTheBestFilter) {
  const std::string input = "abc\r\n;sig\r\n\txyz\x80";
  Digest best, chosen;
  TextDigest(best.data(), Bytes(input), static_cast<uint32_t>(input.size()));
  MarkedTextDigest(BestTextFilter(), chosen.data(), Bytes(input),
                        static_cast<uint32_t>(input.size()), nullptr);
  EXPECT_EQ(best, chosen);
  EXPECT_EQ(best, Md5Of("abc;sigxyz"));
  MarkedTextDigest(chosen.data(), Bytes(input), static_cast<uint32_t>(input.size()), nullptr);
  EXPECT_EQ(best, chosen) << "a null marker is the text digest";
  MarkedTextDigest(best.data(), Bytes(input), static_cast<uint32_t>(input.size()), ";");
  EXPECT_EQ(best, Md5Of("bcxyz"));
}

TEST_P(TextDigestTest, KeepsOnlyBytes20To7F) {
  EXPECT_EQ(TextOf(""), Md5Of(""));
  EXPECT_EQ(TextOf("a\r\nb"), Md5Of("ab"));
  EXPECT_EQ(TextOf("a\x7f\x80\x1f" "b\xff\t"), Md5Of("a\x7f" "b"));
  std::string noText;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte < 0x20 || byte > 0x7f) noText += static_cast<char>(byte);
  }
  EXPECT_EQ(TextOf(noText), Md5Of(""));
}

// Long mixed inputs cross the word-at-a-time path and the internal flushes.
TEST_P(TextDigestTest, MatchesAPlainFilterOnLongMixedInputs) {
  std::mt19937 random(7);
  for (uint32_t length : {7u, 8u, 9u, 4095u, 4096u, 4104u, 20000u}) {
    std::string input, kept;
    for (uint32_t i = 0; i < length; ++i) {
      // Mostly text, so whole words often pass unfiltered.
      char c = static_cast<char>(random() % 8 ? 0x20 + random() % 0x60 : random());
      input += c;
      if (static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) <= 0x7f) kept += c;
    }
    EXPECT_EQ(TextOf(input), Md5Of(kept)) << length;
  }
  // Long text runs between dropped bytes.
  std::string input, kept;
  char letter = 'a';
  for (size_t run : {3u, 300u, 5u, 5000u, 17u, 256u}) {
    input += std::string(run, letter) + "\r\n";
    kept += std::string(run, letter++);
  }
  EXPECT_EQ(TextOf(input), Md5Of(kept));
}

TEST_P(MarkedTextDigestTest, EveryLineLosesItsFirstByteAndAMarkedLineGoesWhole) {
  const struct {
    const char* input;
    const char* digested;
  } kCases[] = {
      {"abc\r\n;sig\r\nxyz", "bcxyz"},
      {"abc\ndef\n", "bcef"},
      {";x\r\nab", "xab"},
      {" ;x\r\nab", "ab"},
      // A marker longer than what follows a line's first byte never matches.
      {"abc\r\n;", "bc"},
      // The last line, without a line end, is still skipped by its state.
      {"abc\r\n;sig", "bc"},
      {"abc\r\nxyz\x80", "bcxyz"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MarkedOf(c.input, ";"), Md5Of(c.digested)) << c.input;
  }
  EXPECT_EQ(MarkedOf("", ";"), Md5Of(""));
  EXPECT_EQ(MarkedOf("abc\r\nxyz", ""), Md5Of("")) << "an empty marker skips every line";
  EXPECT_EQ(MarkedOf("a\r\n;;sig\r\n;-x", ";;"), Md5Of(";-x"));
}

TEST_P(MarkedTextDigestTest, LongInputKeepsEveryUnmarkedLine) {
  std::string input = "\n", kept;
  for (int i = 0; i < 3000; ++i) {
    input += "line\r\n;sig\r\n";
    kept += "line";
  }
  EXPECT_EQ(MarkedOf(input, ";"), Md5Of(kept));
}

// The line filter one byte at a time, as the digest is defined.
std::string MarkedTextByBytes(const std::string& input, const std::string& marker) {
  enum { kLineStart, kCopy, kSkip } state = kLineStart;
  std::string kept;
  for (size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<uint8_t>(input[i]);
    if (state == kLineStart) {
      state = input.compare(i + 1, marker.size(), marker) == 0 &&
                      input.size() - i - 1 >= marker.size()
                  ? kSkip
                  : kCopy;
    } else if (byte == '\r' || byte == '\n') {
      state = kLineStart;
    } else if (state == kCopy && byte >= 0x20 && byte <= 0x7f) {
      kept += static_cast<char>(byte);
    }
  }
  return kept;
}

// Lines long and short, every kind of line end, stray control and high
// bytes and marked lines, across the word-at-a-time copy and the buffer's
// refills.
TEST_P(MarkedTextDigestTest, MatchesTheByteFilterOnLongMixedInputs) {
  std::mt19937 random(5);
  const char* const kEnds[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
  for (int round = 0; round < 20; ++round) {
    std::string input;
    while (input.size() < 30000) {
      const char* const kStarts[] = {";;sig", ";x", ";;;;;;;;;sig", ";;;;;;;;;sih"};
      if (random() % 4 == 0) input += kStarts[random() % std::size(kStarts)];
      const size_t length = random() % 8 == 0 ? random() % 9000 : random() % 100;
      for (size_t i = 0; i < length; ++i) {
        input += static_cast<char>(random() % 16 ? 0x20 + random() % 0x60 : random());
      }
      input += kEnds[random() % std::size(kEnds)];
    }
    // Markers of up to 8 bytes and longer ones, which the vector filter
    // can only partly test at once.
    for (const char* marker : {";", ";;", ";;;;;;;;;sig"}) {
      EXPECT_EQ(MarkedOf(input, marker), Md5Of(MarkedTextByBytes(input, marker)))
          << "round " << round << ", marker " << marker;
    }
  }
}

// Short inputs of any bytes: every length around the vector filter's
// 16-byte blocks and its 32-byte tail.
TEST_P(TextDigestTest, MatchesAPlainFilterOnShortRandomInputs) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string input(round % 100, '\0'), kept;
    for (auto& c : input) {
      c = static_cast<char>(random() % 4 ? 0x20 + random() % 0x60 : random());
      if (static_cast<uint8_t>(c) >= 0x20 && static_cast<uint8_t>(c) <= 0x7f) kept += c;
    }
    EXPECT_EQ(TextOf(input), Md5Of(kept)) << input.size();
    EXPECT_EQ(MarkedOf(input, ";"), Md5Of(MarkedTextByBytes(input, ";"))) << input.size();
  }
}

// The digest of content handed over in pieces, the unused bytes of each
// piece handed again in front of the next, as a file is read.
Digest InPieces(const std::string& s, const char* marker, size_t pieceSize) {
  MarkedTextDigester digester(marker);
  std::string held;
  for (size_t at = 0; at < s.size() || at == 0;) {
    const size_t n = std::min(pieceSize, s.size() - at);
    held += s.substr(at, n);
    at += n;
    const bool last = at == s.size();
    held.erase(0, digester.Take(Bytes(held), held.size(), last));
    EXPECT_LE(held.size(), digester.Lookahead());
    if (last) break;
  }
  Digest d;
  digester.Finish(d.data());
  return d;
}

Digest WholeOf(const std::string& s, const char* marker) {
  Digest d;
  MarkedTextDigest(d.data(), Bytes(s), static_cast<uint32_t>(s.size()), marker);
  return d;
}

// Every split of the content, the marker test of a line straddling pieces
// included, gives the digest of the whole: markers longer than a piece, a
// marker holding a line end, the empty marker that drops every line.
TEST(MarkedTextDigester, PiecesGiveTheDigestOfTheWhole) {
  const std::string content =
      "x;;sig dropped\r\nkept line\n\r;;\n;;sigma\r\n\x80;; high first byte\n"
      "a;\nb;;s\nshort\r\nline\none\rend;;sig";
  for (const char* marker : {static_cast<const char*>(nullptr), ";", ";;sig", "\n;;", ""}) {
    for (size_t pieceSize = 1; pieceSize <= content.size(); ++pieceSize) {
      EXPECT_EQ(InPieces(content, marker, pieceSize), WholeOf(content, marker))
          << "marker " << (marker ? marker : "(none)") << ", pieces of " << pieceSize;
    }
  }
  EXPECT_EQ(InPieces("", ";", 4), WholeOf("", ";"));
}

}  // namespace
}  // namespace qdb
