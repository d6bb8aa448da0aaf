/* A library for the platform probe: two entry points with the calling
   convention of library entry points, exported undecorated by the .def. */
#if defined(__i386__)
#define PROBE_API __attribute__((stdcall))
#else
#define PROBE_API
#endif

int PROBE_API probeAdd(int a, int b) { return a + b; }
int PROBE_API probeTwice(int a) { return 2 * a; }
