// Where a setup interface library finds the files beside it.
#pragma once

#include <string>

namespace qdb::relay {

// The folder that holds this library, with a trailing separator.
std::string OwnFolder();

}  // namespace qdb::relay
