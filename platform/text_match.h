// Name matching the Windows way: ASCII letters without regard to case,
// blanks around a name or value not part of it.
#pragma once

#include <string>
#include <string_view>

namespace qdb {

// `text` with ASCII letters in lower case: the form names are compared in.
std::string FoldCase(std::string_view text);

// `text` without the spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace qdb
