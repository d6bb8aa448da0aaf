/*
 * Turns a command's result object into one line of UTF-8 JSON on stdout. A converted copy of the
 * object is built first, then serialized, then written. The write also sets a flag for the whole
 * process, which EndJsonCommand reads at the end, so a failing command adds an error object only
 * when no object has gone out.
 */
#include "tools/reporting/json_output.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text_output.h"
#include "platform/utf8.h"
#include "stream/little_endian.h"
#include "tools/exit_codes.h"
#include "tools/reporting/printing.h"

namespace qdb::tool {
namespace {

// UTF-16 text travels in the object as little-endian bytes of this subtype.
constexpr uint8_t kUtf16Subtype = 16;

bool printed = false;  // this run's object is out

// Rebuilds the value recursively. In tagged binary, each byte pair is one UTF-16 unit, low byte
// first: 0D 01 gives U+010D. An odd last byte is dropped by the loop's bound. Numbers, booleans,
// null and binary of another subtype pass through unchanged.
nlohmann::json InUtf8(const nlohmann::json& value) {
  if (value.is_string()) return NarrowToUtf8(value.get_ref<const std::string&>());
  if (value.is_binary() && value.get_binary().subtype() == kUtf16Subtype) {
    const auto& bytes = value.get_binary();
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text += static_cast<char16_t>(LoadLe16(bytes.data() + i));
    }
    return Utf16ToUtf8(text);
  }
  if (value.is_array()) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& element : value) array.push_back(InUtf8(element));
    return array;
  }
  if (value.is_object()) {
    nlohmann::json object = nlohmann::json::object();
    for (auto member = value.begin(); member != value.end(); ++member) {
      object[NarrowToUtf8(member.key())] = InUtf8(member.value());
    }
    return object;
  }
  return value;
}

// The replace handler matters: by default dump throws on a string that is not UTF-8. Indent -1
// keeps the object on one line.
std::string Dumped(const nlohmann::json& utf8) {
  return utf8.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Write(const std::string& line) {
  WriteText(stdout, line + "\n", RedirectedText::Utf8);
  printed = true;
}

// --json among the options: before a "--", after which arguments are names.
bool AskedForJson(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--"); ++i) {
    if (!std::strcmp(argv[i], "--json")) return true;
  }
  return false;
}

}  // namespace

nlohmann::json Utf16Text(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return nlohmann::json::binary(std::move(bytes), kUtf16Subtype);
}

std::string JsonText(const nlohmann::json& object) { return Dumped(InUtf8(object)); }

void PrintJson(const nlohmann::json& object) { Write(JsonText(object)); }

void EndJsonCommand(const char* command, int exitCode, int argc, char** argv) {
  if (exitCode == kExitOk || printed || !AskedForJson(argc, argv)) return;
  std::string message = LastErrorMessage();
  // Empty when the command ended with an error code without calling PrintError.
  if (message.empty()) {
    message = std::string("wrong arguments: 'qdbtool ") + command + " --help' shows them";
  }
  // The message is UTF-8 already: it was printed.
  Write(Dumped({{"exit_code", exitCode}, {"error", message}}));
}

}  // namespace qdb::tool
