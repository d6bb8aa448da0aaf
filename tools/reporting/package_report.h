// What qdbtool inspect prints about a package description file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "package/part_records.h"
#include "package/package_reader.h"

namespace qdb::tool {

// The 24-byte header as far as `file` holds it.
void PrintContainerHeader(FILE* out, const std::string& file);

// Every chunk of the description data with offset, tag, length and decoded
// value; PART bodies nested. Stops where a chunk runs past its end.
void PrintChunks(FILE* out, uint8_t* data, uint32_t size);

// What the updater stores in the qdb and setup records.
void PrintRecords(FILE* out, PartRecordTable& table);

// The first format error and where it sits.
void PrintFault(FILE* out, const PackageFault& fault);

}  // namespace qdb::tool
