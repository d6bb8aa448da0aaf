#include "platform/registry_file.h"

#include <iterator>
#include <optional>

#include "platform/platform.h"

#include "platform/text_match.h"

namespace qdb {

std::string RegistryKeyPath(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return FoldCase(path);
}

void RegistryTree::Set(std::string_view path, std::string_view valueName,
                       RegistryData data) {
  keys_[RegistryKeyPath(path)][FoldCase(valueName)] = std::move(data);
}

namespace {

// `path` is the key `key` or a key below it.
bool IsWithin(const std::string& path, const std::string& key) {
  return path.starts_with(key) && (path.size() == key.size() || path[key.size()] == '\\');
}

}  // namespace

// The keys within `key` sort among those starting with its name, but not
// together: "4.01" comes between "4.0" and "4.0\\x".
bool RegistryTree::HasKey(std::string_view path) const {
  const std::string key = RegistryKeyPath(path);
  for (auto it = keys_.lower_bound(key); it != keys_.end() && it->first.starts_with(key); ++it) {
    if (IsWithin(it->first, key)) return true;
  }
  return false;
}

const RegistryData* RegistryTree::Find(std::string_view path,
                                       std::string_view valueName) const {
  auto key = keys_.find(RegistryKeyPath(path));
  if (key == keys_.end()) return nullptr;
  auto value = key->second.find(FoldCase(valueName));
  return value == key->second.end() ? nullptr : &value->second;
}

void RegistryTree::MoveKey(std::string_view from, std::string_view to) {
  const std::string source = RegistryKeyPath(from), target = RegistryKeyPath(to);
  for (auto it = keys_.lower_bound(source); it != keys_.end() && it->first.starts_with(source);) {
    if (!IsWithin(it->first, source)) {
      ++it;
      continue;
    }
    auto& values = keys_[target + it->first.substr(source.size())];
    for (auto& [name, data] : it->second) values[name] = std::move(data);
    it = keys_.erase(it);
  }
}

void RegistryTree::RemoveKey(std::string_view path) {
  const std::string key = RegistryKeyPath(path);
  for (auto it = keys_.lower_bound(key); it != keys_.end() && it->first.starts_with(key);) {
    it = IsWithin(it->first, key) ? keys_.erase(it) : std::next(it);
  }
}

namespace {

// Takes a quoted string from the front of `text` (which starts at the
// opening quote), undoing \\ and \"; nothing when the quote is not closed.
std::optional<std::string> TakeQuoted(std::string_view& text) {
  std::string result;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return result;
    }
    if (c == '\\' && i + 1 < text.size() &&
        (text[i + 1] == '\\' || text[i + 1] == '"')) {
      c = text[++i];
    }
    result += c;
  }
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<RegistryData> ParseDword(std::string_view digits) {
  digits = TrimBlanks(digits);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (HexDigit(c) < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(HexDigit(c));
  }
  return RegistryData{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// Comma-separated bytes of two hex digits each; blanks are allowed around
// them, and a comma after the last one.
std::optional<RegistryData> ParseHexBytes(std::string_view list) {
  RegistryData bytes;
  while (!TrimBlanks(list).empty()) {
    size_t comma = list.find(',');
    std::string_view item = TrimBlanks(list.substr(0, comma));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
      return std::nullopt;
    }
    bytes.push_back(static_cast<uint8_t>(HexDigit(item[0]) << 4 | HexDigit(item[1])));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return bytes;
}

// The data after "name=": "text", dword:XXXXXXXX, hex:.. or hex(N):..
std::optional<RegistryData> ParseData(std::string_view data) {
  if (data.starts_with('"')) {
    auto text = TakeQuoted(data);
    if (!text || !TrimBlanks(data).empty()) return std::nullopt;
    RegistryData bytes(text->begin(), text->end());
    bytes.push_back(0);
    return bytes;
  }
  std::string folded = FoldCase(data);
  if (folded.starts_with("dword:")) return ParseDword(data.substr(6));
  if (folded.starts_with("hex:")) return ParseHexBytes(data.substr(4));
  if (folded.starts_with("hex(")) {
    size_t close = data.find("):");
    if (close == std::string_view::npos) return std::nullopt;
    return ParseHexBytes(data.substr(close + 2));
  }
  return std::nullopt;
}

// Splits a value line into its name ("" for @) and the text after '=';
// no name when the line is no value line.
std::optional<std::string> SplitValueLine(std::string_view line,
                                          std::string_view* data) {
  line = TrimBlanks(line);
  std::optional<std::string> name;
  if (line.starts_with('@')) {
    name = "";
    line.remove_prefix(1);
  } else if (line.starts_with('"')) {
    name = TakeQuoted(line);
  }
  line = TrimBlanks(line);
  if (!name || !line.starts_with('=')) return std::nullopt;
  *data = TrimBlanks(line.substr(1));
  return name;
}

// A hex value's bytes go on over the next line after a trailing backslash.
bool IsContinued(std::string_view line) {
  std::string_view data;
  return TrimBlanks(line).ends_with('\\') && SplitValueLine(line, &data) &&
         FoldCase(data.substr(0, 3)) == "hex";
}

// Splits the text into logical lines: CR dropped, continued hex values
// joined into one line.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string pending;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    pending += pending.empty() ? line : TrimBlanks(line);
    if (IsContinued(pending)) {
      pending.resize(pending.rfind('\\'));
    } else {
      lines.push_back(std::move(pending));
      pending.clear();
    }
  }
  if (!pending.empty()) lines.push_back(std::move(pending));
  return lines;
}

}  // namespace

RegistryTree ParseRegistryFile(std::string_view text) {
  RegistryTree tree;
  std::optional<std::string> key;
  for (const std::string& full : LogicalLines(text)) {
    std::string_view line = TrimBlanks(full);
    if (line.starts_with('[')) {
      size_t close = line.rfind(']');
      key.reset();
      if (close != std::string_view::npos) key = std::string(line.substr(1, close - 1));
      continue;
    }
    std::string_view data;
    auto name = SplitValueLine(line, &data);
    if (!key || !name) continue;
    if (auto bytes = ParseData(data)) tree.Set(*key, *name, std::move(*bytes));
  }
  return tree;
}

std::string RegistryFileText(std::string_view bytes, Platform& platform) {
  if (!bytes.starts_with("\xFF\xFE")) return std::string(bytes);
  bytes.remove_prefix(2);
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                     static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }
  // At most three bytes a unit in UTF-8, two in a Windows code page.
  std::string text(units.size() * 3, '\0');
  const uint32_t size = units.empty() ? 0
                                      : platform.ConvertToAnsi(units.data(),
                                                               static_cast<uint32_t>(units.size()),
                                                               text.data(),
                                                               static_cast<uint32_t>(text.size()));
  text.resize(size);
  return text;
}

}  // namespace qdb
