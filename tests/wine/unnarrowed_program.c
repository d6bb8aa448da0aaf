/* The control of the planted-DLL test: a GUI program that shows a message
   box as the updater does, without narrowing the DLL search first. */
__declspec(dllimport) int __stdcall MessageBoxA(void* window, const char* text,
                                                const char* caption, unsigned style);

int __stdcall WinMain(void* instance, void* previous, char* commandLine, int show) {
  (void)instance, (void)previous, (void)commandLine, (void)show;
  return MessageBoxA(0, "control", "control", 0x40) == 0 ? 1 : 0;
}
