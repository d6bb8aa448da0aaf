/* A program that only carries its version resource (lettered_version.rc). */
int main(void) { return 0; }
