// For the allocation fault sweeps: this replaces the global operator new
// and delete of the test program linking it, so that the chosen allocation
// through operator new fails. Only allocations made while counting and
// outside the system's work are counted; memory taken from malloc is not.
#pragma once

#include <cstdint>

namespace qdb::failing_allocation {

extern bool counting;
extern bool inSystem;     // the fake platform's own work, standing for the system's
extern uint64_t counted;  // since the last reset
extern uint64_t failAt;   // the counted allocation that fails; 0: none

// Counts afresh, failing the `failing`th allocation from here on.
void Reset(uint64_t failing);

}  // namespace qdb::failing_allocation
