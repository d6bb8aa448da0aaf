// The message table's string-table blocks, embedded into Linux builds from
// resources/messages.rc so that both platforms read the same texts.
#pragma once

#include <cstdint>

#include "resources/resource_block.h"

namespace qdb {

// The RT_STRING block `blockNumber` ((id >> 4) + 1) in `language`, laid out
// as in a Windows module; data null when the table has no such block.
ResourceBlock EmbeddedStringBlock(uint16_t blockNumber, uint16_t language);

}  // namespace qdb
