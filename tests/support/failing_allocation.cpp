/*
 * Puts malloc and free behind the program's operator new and delete, so that one chosen allocation
 * can fail. The forms of new all reach Allocate, which does the counting, and the forms of delete
 * all reach Release. Reset picks the allocation to fail but leaves the counting flag alone, which
 * has to be switched on separately.
 */
#include "tests/support/failing_allocation.h"

#include <cstdlib>
#include <new>

namespace qdb::failing_allocation {

bool counting = false;
bool inSystem = false;
uint64_t counted = 0;
uint64_t failAt = 0;

void Reset(uint64_t failing) {
  counted = 0;
  failAt = failing;
}

namespace {

void* Allocate(size_t size) {
  // The count rises before the comparison, so a failAt of 0 matches nothing; with 3, the third
  // counted request fails and the fourth succeeds again.
  if (counting && !inSystem && ++counted == failAt) return nullptr;
  // malloc(0) may return null, which operator new would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so the compiler does not take the replaced operator delete
// for a mismatched free of what operator new returned.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace
}  // namespace qdb::failing_allocation

using qdb::failing_allocation::Allocate;
using qdb::failing_allocation::Release;

void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
