// qdbtool's --json output: one object on stdout, always UTF-8.
//
// Strings put into an object are the system's narrow text, as every path,
// message and name in qdbtool is: in the ANSI code page on Windows, bytes
// on Linux. They become UTF-8 here, on the way out, for every command at
// once. Text that is UTF-16 in its file (a version resource's strings) goes
// in through Utf16Text and is converted from UTF-16 here too.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qdb::tool {

nlohmann::json Utf16Text(std::u16string_view text);

// The object as printed, on one line: every string and key converted to
// UTF-8. Bytes that still are not UTF-8 (a Linux file name in another
// encoding) come out as U+FFFD instead of failing the output.
std::string JsonText(const nlohmann::json& object);

void PrintJson(const nlohmann::json& object);

// For a command given --json: when it ends with an error before printing
// its object, prints {"exit_code", "error"} instead, the error being the
// message it put on stderr.
void EndJsonCommand(const char* command, int exitCode, int argc, char** argv);

}  // namespace qdb::tool
