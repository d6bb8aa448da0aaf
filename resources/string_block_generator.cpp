// Build tool: reads the string tables of a resource script and writes a C++
// file that holds each table block in the layout Windows gives RT_STRING
// resources, so that Linux builds load the very texts the .rc defines.
//
// It understands the subset our scripts use: `#define NAME number`,
// `#include "file"`, `#pragma code_page(65001)`, `LANGUAGE primary, sub` and
// `STRINGTABLE BEGIN id "text" ... END` with the escapes \n \t \\ \" and "".
//
// Usage: string_block_generator input.rc output.cpp
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The lexer flattens a script and its includes into one list of these, and the parser reads that
// list. The lexer never makes kEnd; the parser appends it. `line` serves error messages and counts
// within the file the token came from.
struct Token {
  enum Kind { kWord, kString, kComma, kOpen, kClose, kEnd } kind;
  std::string text;  // words: as written; strings: contents, escapes undone
  int line;
};

// Nothing is recovered: the exception travels up to main, which prints it and returns 1.
[[noreturn]] void Fail(const std::string& where, int line, const std::string& why) {
  throw std::runtime_error(where + ":" + std::to_string(line) + ": " + why);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each file gets its own Lexer, while `out` and `macros` are shared by all of them. Included
// tokens therefore land where the #include stands, and included macros stay defined for the text
// after it.
class Lexer {
 public:
  explicit Lexer(std::filesystem::path path) : path_(std::move(path)) {}

  // Appends the tokens of the file (and of the files it includes) to `out`.
  void Run(std::vector<Token>& out, std::map<std::string, std::string>& macros) {
    const std::string text = ReadWholeFile(path_);
    size_t pos = 0;
    int line = 1;
    bool lineStart = true;
    while (pos < text.size()) {
      const char c = text[pos];
      if (c == '\n') { ++line; ++pos; lineStart = true; continue; }
      if (c == ' ' || c == '\t' || c == '\r') { ++pos; continue; }
      // The newline is left unread, so the branch for it still counts the line and marks the start
      // of the next.
      if (text.compare(pos, 2, "//") == 0) { pos = text.find('\n', pos); if (pos == std::string::npos) break; continue; }
      if (text.compare(pos, 2, "/*") == 0) {
        const size_t end = text.find("*/", pos + 2);
        if (end == std::string::npos) Fail(Where(), line, "unterminated comment");
        // Newlines inside the comment are counted to keep later error lines right. lineStart is
        // left alone, so a directive may follow a comment on its line.
        for (size_t i = pos; i < end; ++i) line += text[i] == '\n';
        pos = end + 2;
        continue;
      }
      if (c == '#' && lineStart) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        Directive(text.substr(pos + 1, end - pos - 1), line, out, macros);
        pos = end;
        continue;
      }
      lineStart = false;
      if (c == '"') { out.push_back({Token::kString, ReadString(text, pos, line), line}); continue; }
      if (c == ',') { out.push_back({Token::kComma, ",", line}); ++pos; continue; }
      if (c == '{') { out.push_back({Token::kOpen, "{", line}); ++pos; continue; }
      if (c == '}') { out.push_back({Token::kClose, "}", line}); ++pos; continue; }
      const size_t start = pos;
      while (pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '_')) ++pos;
      // Operators end up here: an id written as 1|2 or -1 stops the build, because expressions are
      // not evaluated.
      if (pos == start) Fail(Where(), line, std::string("unexpected character '") + c + "'");
      std::string word = text.substr(start, pos - start);
      auto macro = macros.find(word);
      // Macros are replaced here, once, so they must be defined before use. With
      // QDB_MSG_UPDATE_SUCCESSFUL defined as 130 the parser sees just 130. The replacement is not
      // looked up again, so a macro that names another macro is later rejected as not a number.
      out.push_back({Token::kWord, macro == macros.end() ? word : macro->second, line});
    }
  }

 private:
  std::string Where() const { return path_.string(); }

  void Directive(const std::string& body, int line, std::vector<Token>& out,
                 std::map<std::string, std::string>& macros) {
    std::istringstream words(body);
    std::string name, first, rest;
    words >> name >> first;
    std::getline(words, rest);
    if (name == "define") {
      std::istringstream value(rest);
      std::string number;
      // Only the first word of the value counts, so `#define X 130 // note` stores 130.
      value >> number;
      if (number.empty()) Fail(Where(), line, "#define without a value");
      macros[first] = number;
    } else if (name == "include") {
      if (first.size() < 2 || first.front() != '"' || first.back() != '"')
        Fail(Where(), line, "only #include \"file\" is supported");
      // The name is resolved against the folder of the including file, not the working directory,
      // so the build may run from anywhere.
      Lexer(path_.parent_path() / first.substr(1, first.size() - 2)).Run(out, macros);
    } else if (name == "pragma") {
      // Utf8ToUtf16 decodes every string as UTF-8, so a script that declares another code page has
      // to be refused.
      if (first != "once" && first != "code_page(65001)")
        Fail(Where(), line, "only UTF-8 scripts are supported");
    } else {
      Fail(Where(), line, "unsupported directive #" + name);
    }
  }

  // Reads a quoted string starting at text[pos] == '"'; leaves pos after it.
  std::string ReadString(const std::string& text, size_t& pos, int line) {
    std::string value;
    for (++pos; pos < text.size(); ++pos) {
      const char c = text[pos];
      if (c == '\n') break;
      if (c == '"') {
        // A doubled quote stands for one quote and does not end the string: "a ""b"" c" yields a
        // "b" c.
        if (pos + 1 < text.size() && text[pos + 1] == '"') { value += '"'; ++pos; continue; }
        ++pos;
        return value;
      }
      if (c != '\\') { value += c; continue; }
      // A backslash as the very last character has nothing to escape, so it is reported as an
      // unterminated string.
      if (++pos == text.size()) break;
      switch (text[pos]) {
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case '\\': value += '\\'; break;
        case '"': value += '"'; break;
        default: Fail(Where(), line, std::string("unsupported escape \\") + text[pos]);
      }
    }
    Fail(Where(), line, "unterminated string");
  }

  std::filesystem::path path_;
};

std::u16string Utf8ToUtf16(const std::string& text, int line) {
  std::u16string units;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The number of continuation bytes the lead byte calls for. A byte from 0x80 to 0xBF cannot
    // start a character and gives -1.
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra >= text.size()) Fail("string", line, "bad UTF-8");
    // The mask strips the length marker from the lead byte. For the bytes C5 99, extra is 1, the
    // mask is 0x1F and code starts as 5; the loop then makes (5 << 6) | 0x19 = 0x159.
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) Fail("string", line, "bad UTF-8");
      code = (code << 6) | (next & 0x3F);
    }
    i += extra + 1;
    if (code >= 0x10000) {
      // Codes above 0xFFFF need a surrogate pair. 0x1F600 becomes 0xF600, whose upper bits 0x3D
      // give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      code -= 0x10000;
      units += static_cast<char16_t>(0xD800 + (code >> 10));
      units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  return units;
}

// Strings by language, then by id.
using Tables = std::map<uint16_t, std::map<uint16_t, std::u16string>>;

// Walks the tokens once, front to back, looking at most one ahead. The list does not change after
// the constructor, so token references from Take and Expect stay valid while further tokens are
// read.
class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {
    // The end token lets Peek read without a bounds check, and its line makes a script that stops
    // too early be reported at its last token.
    tokens_.push_back({Token::kEnd, "", tokens_.empty() ? 0 : tokens_.back().line});
  }

  Tables Run() {
    Tables tables;
    bool haveLanguage = false;
    uint16_t language = 0;
    while (Peek().kind != Token::kEnd) {
      const Token& word = Expect(Token::kWord);
      if (word.text == "LANGUAGE") {
        const uint32_t primary = Number(Expect(Token::kWord));
        Expect(Token::kComma);
        const uint32_t sub = Number(Expect(Token::kWord));
        // The Windows language id: the sublanguage sits above the ten bits of the primary
        // language, so `LANGUAGE 5, 1` gives (1 << 10) | 5 = 1029. It holds for all tables up to
        // the next LANGUAGE.
        language = static_cast<uint16_t>((sub << 10) | primary);
        haveLanguage = true;
      } else if (word.text == "STRINGTABLE") {
        if (!haveLanguage) Fail("script", word.line, "STRINGTABLE before LANGUAGE");
        // Several tables in one language fill the same map, so an id repeated in a later table is
        // caught too.
        Table(tables[language]);
      } else {
        Fail("script", word.line, "unsupported statement " + word.text);
      }
    }
    return tables;
  }

 private:
  const Token& Peek() const { return tokens_[next_]; }
  // The end token is returned again and again but never passed, so a table without END fails in
  // Expect instead of running off the list.
  const Token& Take() { return tokens_[next_ == tokens_.size() - 1 ? next_ : next_++]; }

  const Token& Expect(Token::Kind kind) {
    const Token& token = Take();
    if (token.kind != kind) Fail("script", token.line, "unexpected '" + token.text + "'");
    return token;
  }

  static uint32_t Number(const Token& token) {
    size_t used = 0;
    unsigned long value = 0;
    try {
      // Base 0 accepts C notation: 0x80 is 128 and 010 is 8. stoul stops at the first character it
      // cannot use, so comparing `used` with the length rejects 128L; the limit keeps values
      // within the 16 bits of ids and languages.
      value = std::stoul(token.text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != token.text.size() || value > 0xFFFF) Fail("script", token.line, "not a number: " + token.text);
    return static_cast<uint32_t>(value);
  }

  static bool Opens(const Token& t) { return t.kind == Token::kOpen || (t.kind == Token::kWord && t.text == "BEGIN"); }
  static bool Closes(const Token& t) { return t.kind == Token::kClose || (t.kind == Token::kWord && t.text == "END"); }

  void Table(std::map<uint16_t, std::u16string>& strings) {
    if (!Opens(Take())) Fail("script", Peek().line, "STRINGTABLE without BEGIN");
    while (!Closes(Peek())) {
      const Token& idToken = Expect(Token::kWord);
      const auto id = static_cast<uint16_t>(Number(idToken));
      if (Peek().kind == Token::kComma) Take();
      const Token& text = Expect(Token::kString);
      // emplace keeps the first text and reports false for a repeated id, which turns a duplicate
      // into an error instead of a silent choice.
      if (!strings.emplace(id, Utf8ToUtf16(text.text, text.line)).second)
        Fail("script", idToken.line, "id " + idToken.text + " defined twice");
    }
    Take();
  }

  std::vector<Token> tokens_;
  size_t next_ = 0;
};

// One RT_STRING block: 16 entries of a little-endian count and the units.
std::vector<uint8_t> BlockBytes(const std::map<uint16_t, std::u16string>& strings, uint16_t block) {
  std::vector<uint8_t> bytes;
  auto put = [&bytes](uint16_t unit) { bytes.push_back(unit & 0xFF); bytes.push_back(unit >> 8); };
  for (uint16_t i = 0; i < 16; ++i) {
    // Undoes (id >> 4) + 1: block 9 starts at id 8 << 4 = 128 and ends at 143, so id 130 is found
    // at i = 2.
    auto entry = strings.find(static_cast<uint16_t>(((block - 1) << 4) | i));
    // Readers reach an entry by stepping over the ones before it, so a missing id must still leave
    // its zero count or later texts would shift to wrong ids.
    if (entry == strings.end()) { put(0); continue; }
    // The count is in UTF-16 units, so a surrogate pair counts as two. No NUL is stored.
    put(static_cast<uint16_t>(entry->second.size()));
    for (char16_t unit : entry->second) put(unit);
  }
  return bytes;
}

void WriteSource(const Tables& tables, std::ostream& out) {
  out << "// Generated by string_block_generator from the message table script.\n"
         "#include \"resources/string_blocks.h\"\n\nnamespace qdb {\nnamespace {\n\n";
  // The rows of kBlocks are gathered here while the arrays go straight to `out`, because the table
  // has to follow the arrays it refers to.
  std::ostringstream index;
  for (const auto& [language, strings] : tables) {
    // Serves as a sorted set: ids that share a block yield it once, and the order is the same in
    // each run.
    std::map<uint16_t, bool> blocks;
    for (const auto& entry : strings) blocks[static_cast<uint16_t>((entry.first >> 4) + 1)] = true;
    for (const auto& [block, unused] : blocks) {
      // Block and language together make the name unique, as in kBlock9Language1029.
      const std::string name = "kBlock" + std::to_string(block) + "Language" + std::to_string(language);
      out << "const uint8_t " << name << "[] = {";
      const std::vector<uint8_t> bytes = BlockBytes(strings, block);
      for (size_t i = 0; i < bytes.size(); ++i) out << (i % 16 ? " " : "\n    ") << static_cast<int>(bytes[i]) << ",";
      out << "\n};\n\n";
      index << "    {" << block << ", " << language << ", " << name << ", sizeof " << name << "},\n";
    }
  }
  // The function written here has to keep matching its declaration in resources/string_blocks.h,
  // which the generated file includes.
  out << "struct Embedded {\n  uint16_t block;\n  uint16_t language;\n  const uint8_t* data;\n"
         "  uint32_t size;\n};\n\nconst Embedded kBlocks[] = {\n" << index.str() << "};\n\n}  // namespace\n\n"
         "ResourceBlock EmbeddedStringBlock(uint16_t blockNumber, uint16_t language) {\n"
         "  for (const Embedded& entry : kBlocks) {\n"
         "    if (entry.block == blockNumber && entry.language == language) return {entry.data, entry.size};\n"
         "  }\n  return {};\n}\n\n}  // namespace qdb\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s input.rc output.cpp\n", argv[0]);
    return 2;
  }
  try {
    std::vector<Token> tokens;
    std::map<std::string, std::string> macros;
    Lexer(argv[1]).Run(tokens, macros);
    const Tables tables = Parser(std::move(tokens)).Run();
    // The whole source is built in memory before the output file is opened, so an error in the
    // script leaves an earlier output untouched.
    std::ostringstream source;
    WriteSource(tables, source);
    std::ofstream out(argv[2], std::ios::binary);
    out << source.str();
    // One check covers both a file that could not be opened and a failed write, since either
    // leaves the stream in a failed state.
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "string_block_generator: %s\n", error.what());
    return 1;
  }
  return 0;
}
