/* A library for the platform tests to load: one entry point to call. */
int qdbTestAdd(int a, int b) { return a + b; }
