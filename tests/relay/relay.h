// A stand-in for the product's setup interface library, for the end-to-end
// tests. What it answers comes from "pkgrelay.cfg" beside the library; every
// call it receives is appended to "pkgrelay.log" beside it.
#pragma once

#include <string>

namespace qdb::relay {

// The folder that holds this library, with a trailing separator.
std::string OwnFolder();

}  // namespace qdb::relay
