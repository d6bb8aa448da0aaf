// The calling convention of entry points that one module exports to another:
// stdcall on 32-bit x86, where the callee removes its arguments; the only
// convention on every other target.
#pragma once

#if defined(__i386__)
#define QDB_LIBRARY_CALL __attribute__((stdcall))
#else
#define QDB_LIBRARY_CALL
#endif
