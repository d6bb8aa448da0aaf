/* A DLL planted beside a program under the name of a system DLL that the
   program's process loads by name. Loaded, it leaves "NAME.loaded" beside
   itself and refuses to stay, so the system's own DLL is taken after it. */
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameA(void* module, char* path,
                                                                 unsigned long size);
__declspec(dllimport) void* __stdcall CreateFileA(const char* path, unsigned long access,
                                                  unsigned long share, void* security,
                                                  unsigned long disposition,
                                                  unsigned long attributes, void* model);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);

int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
  (void)reserved;
  if (reason == 1 /* DLL_PROCESS_ATTACH */) {
    static const char kSuffix[] = ".loaded";
    char path[300];
    const unsigned long length = GetModuleFileNameA(module, path, 260);
    if (length > 0 && length < 260) {
      for (unsigned i = 0; i < sizeof kSuffix; ++i) path[length + i] = kSuffix[i];
      /* GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL */
      CloseHandle(CreateFileA(path, 0x40000000, 0, 0, 2, 0x80, 0));
    }
  }
  return 0;
}
