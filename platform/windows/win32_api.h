// The Win32 and runtime calls the Windows seam makes, declared here rather
// than taken from the system headers, which would flood every name in.
#pragma once

#include <cstdint>

namespace qdb {
namespace win32 {

using Handle = void*;

extern "C" {
// advapi32
__declspec(dllimport) int32_t __stdcall RegOpenKeyExA(Handle key, const char* subkey,
                                                      uint32_t options, uint32_t access,
                                                      Handle* result);
// `size` works both ways: the buffer's capacity in bytes on entry, the value's size on return. The
// registry calls return their error code directly, zero for success, rather than through
// GetLastError.
__declspec(dllimport) int32_t __stdcall RegQueryValueExA(Handle key, const char* name,
                                                         uint32_t* reserved, uint32_t* type,
                                                         uint8_t* data, uint32_t* size);
__declspec(dllimport) int32_t __stdcall RegCloseKey(Handle key);
__declspec(dllimport) int __stdcall OpenProcessToken(Handle process, uint32_t access,
                                                     Handle* token);
// For a token's user or owner, the result starts with a pointer to a SID stored further on in the
// same buffer, so the buffer must outlive each use of that SID.
__declspec(dllimport) int __stdcall GetTokenInformation(Handle token, int kind, void* data,
                                                        uint32_t size, uint32_t* needed);
// The string is allocated by the system and must be freed with LocalFree.
__declspec(dllimport) int __stdcall ConvertSidToStringSidA(void* sid, char** text);
__declspec(dllimport) int __stdcall ConvertStringSecurityDescriptorToSecurityDescriptorA(
    const char* text, uint32_t revision, void** descriptor, uint32_t* size);
// kernel32
__declspec(dllimport) uint32_t __stdcall GetPrivateProfileStringA(
    const char* section, const char* key, const char* defaultValue, char* buffer,
    uint32_t size, const char* path);
__declspec(dllimport) Handle __stdcall FindResourceExA(Handle module, const char* type,
                                                       const char* name, uint16_t language);
__declspec(dllimport) Handle __stdcall LoadResource(Handle module, Handle resource);
__declspec(dllimport) void* __stdcall LockResource(Handle data);
// Takes the handle from FindResourceExA, not the one LoadResource returns.
__declspec(dllimport) uint32_t __stdcall SizeofResource(Handle module, Handle resource);
// A `count` of -1 means null-terminated input, and the returned size then includes the terminator,
// which ToAnsiExactly pops off afterwards.
__declspec(dllimport) int __stdcall WideCharToMultiByte(uint32_t codePage, uint32_t flags,
                                                        const char16_t* units, int count,
                                                        char* out, int outSize,
                                                        const char* defaultChar,
                                                        int* usedDefault);
__declspec(dllimport) uint32_t __stdcall GetACP();
__declspec(dllimport) uint16_t __stdcall GetUserDefaultLangID();
__declspec(dllimport) uint32_t __stdcall GetModuleFileNameA(Handle module, char* buffer,
                                                            uint32_t size);
__declspec(dllimport) Handle __stdcall LoadLibraryExA(const char* path, Handle file,
                                                      uint32_t flags);
__declspec(dllimport) void* __stdcall GetProcAddress(Handle module, const char* name);
__declspec(dllimport) Handle __stdcall GetModuleHandleA(const char* name);
__declspec(dllimport) int __stdcall SetDllDirectoryA(const char* path);
__declspec(dllimport) int __stdcall FreeLibrary(Handle module);
// The value is kept per thread and a later call may overwrite it, so read it at once:
// CreatePrivateFolder saves it before LocalFree runs.
__declspec(dllimport) uint32_t __stdcall GetLastError();
__declspec(dllimport) int __stdcall MoveFileExA(const char* from, const char* to, uint32_t flags);
__declspec(dllimport) int __stdcall CreateDirectoryA(const char* path, void* security);
// Failure is InvalidHandle(), not null, so a null check would miss it. Opening a folder needs the
// backup-semantics flag, which both OpenFolder functions pass.
__declspec(dllimport) Handle __stdcall CreateFileA(const char* path, uint32_t access, uint32_t share,
                                                   void* security, uint32_t disposition,
                                                   uint32_t flags, Handle templateFile);
__declspec(dllimport) Handle __stdcall GetCurrentProcess();
__declspec(dllimport) int __stdcall CloseHandle(Handle object);
__declspec(dllimport) void* __stdcall LocalFree(void* memory);
// kernel32, for the self-extractor
__declspec(dllimport) uint32_t __stdcall GetModuleFileNameW(Handle module, char16_t* buffer,
                                                            uint32_t size);
__declspec(dllimport) Handle __stdcall CreateFileW(const char16_t* path, uint32_t access,
                                                   uint32_t share, void* security,
                                                   uint32_t disposition, uint32_t flags,
                                                   Handle templateFile);
// When the buffer is too small this returns the size needed instead of the length written, so
// callers must treat any result of at least `size` as failure, as well as zero. GetShortPathNameW
// and GetEnvironmentVariableW do the same.
__declspec(dllimport) uint32_t __stdcall GetTempPathW(uint32_t size, char16_t* buffer);
__declspec(dllimport) uint32_t __stdcall GetShortPathNameW(const char16_t* path, char16_t* buffer,
                                                           uint32_t size);
__declspec(dllimport) uint32_t __stdcall GetEnvironmentVariableW(const char16_t* name,
                                                                 char16_t* buffer, uint32_t size);
// `found` must point to a FindData. Failure is InvalidHandle(), and the search handle is closed
// with FindClose, not CloseHandle.
__declspec(dllimport) Handle __stdcall FindFirstFileA(const char* pattern, void* found);
__declspec(dllimport) int __stdcall FindNextFileA(Handle search, void* found);
__declspec(dllimport) int __stdcall FindClose(Handle search);
// `commandLine` is a writable buffer, so callers pass a string's own data. On success the caller
// owns both the process and the thread handle in `information` and must close each.
__declspec(dllimport) int __stdcall CreateProcessA(const char* application, char* commandLine,
                                                   void* processSecurity, void* threadSecurity,
                                                   int inheritHandles, uint32_t flags,
                                                   void* environment, const char* folder,
                                                   void* startup, void* information);
// Returns the previous suspend count, or 0xFFFFFFFF on failure, so zero is not an error here.
__declspec(dllimport) uint32_t __stdcall ResumeThread(Handle thread);
// RunProgram needs this when the resume fails: the process would otherwise stay suspended for
// good.
__declspec(dllimport) int __stdcall TerminateProcess(Handle process, uint32_t exitCode);
__declspec(dllimport) Handle __stdcall CreateJobObjectW(void* security, const char16_t* name);
__declspec(dllimport) int __stdcall SetInformationJobObject(Handle job, int kind, void* information,
                                                            uint32_t size);
// RunProgram calls this while the process is still suspended, so that it runs no code of its own
// before it joins the job.
__declspec(dllimport) int __stdcall AssignProcessToJobObject(Handle job, Handle process);
__declspec(dllimport) uint32_t __stdcall WaitForSingleObject(Handle object, uint32_t milliseconds);
__declspec(dllimport) int __stdcall GetExitCodeProcess(Handle process, uint32_t* exitCode);
__declspec(dllimport) int __stdcall GetFileInformationByHandle(Handle file, void* information);
// For folder listings, `kind` 11 starts from the beginning and 10 continues. Each call fills the
// buffer with as many entries as fit, and zero ends the listing.
__declspec(dllimport) int __stdcall GetFileInformationByHandleEx(Handle file, int kind, void* buffer,
                                                                 uint32_t size);
// With `kind` 4 and a byte of 1 the folder is marked for deletion, which needs a handle opened
// with delete access and an empty folder; it goes once its handles are closed.
__declspec(dllimport) int __stdcall SetFileInformationByHandle(Handle file, int kind, void* buffer,
                                                               uint32_t size);
// advapi32, for the self-extractor
__declspec(dllimport) uint32_t __stdcall GetSecurityInfo(Handle object, int objectType,
                                                         uint32_t parts, void** owner, void** group,
                                                         void** dacl, void** sacl,
                                                         void** descriptor);
__declspec(dllimport) int __stdcall EqualSid(void* first, void* second);
// ntdll: a file opened by its name relative to an open folder
__declspec(dllimport) int32_t __stdcall NtOpenFile(Handle* file, uint32_t access, void* attributes,
                                                   void* status, uint32_t share,
                                                   uint32_t options);
// advapi32's RtlGenRandom
__declspec(dllimport) uint8_t __stdcall SystemFunction036(void* buffer, uint32_t size);
// user32
__declspec(dllimport) int __stdcall MessageBoxA(Handle window, const char* text,
                                                const char* caption, uint32_t style);
// the C runtime
__declspec(dllimport) int __cdecl _sopen(const char* path, int flags, int share, ...);
__declspec(dllimport) int __cdecl _read(int fd, void* buffer, unsigned count);
__declspec(dllimport) int __cdecl _write(int fd, const void* buffer, unsigned count);
__declspec(dllimport) long __cdecl _lseek(int fd, long offset, int origin);
__declspec(dllimport) int __cdecl _close(int fd);
// On success the descriptor owns the handle, and _close closes both. On -1 the handle still
// belongs to the caller, which is why OpenOwnFile closes it itself.
__declspec(dllimport) int __cdecl _open_osfhandle(intptr_t handle, int flags);
}

// WIN32_FIND_DATAA, what FindFirstFileA and FindNextFileA fill.
struct FindData {
  uint32_t attributes;
  // Three 64-bit times held as 32-bit halves. A uint64_t array would be aligned to 8 and move from
  // offset 4 to 8, shifting every later field; as it stands, `name` lies at 4 + 24 + 16 = 44,
  // where the system writes it.
  uint32_t times[6];
  uint32_t sizeHigh, sizeLow, reserved[2];
  // The bare name without its folder, so callers put the folder and a separator in front before
  // using it.
  char name[260];
  char shortName[14];
};

struct SecurityAttributes {
  uint32_t length = sizeof(SecurityAttributes);
  // Null means default security. The structure does not own the descriptor: whoever sets it frees
  // it after the creating call.
  void* descriptor = nullptr;
  int inheritHandle = 0;
};

// UNICODE_STRING, OBJECT_ATTRIBUTES and IO_STATUS_BLOCK, for NtOpenFile.
struct CountedString {
  // Both lengths are in bytes, not characters, and no terminator is needed: a five-character name
  // has length 10.
  uint16_t length, maximumLength;
  const char16_t* buffer;
};
struct ObjectAttributes {
  uint32_t length = sizeof(ObjectAttributes);
  // When set, `name` is resolved relative to this open folder, so a change to the folder's own
  // path cannot redirect the call.
  Handle rootDirectory = nullptr;
  const CountedString* name = nullptr;
  uint32_t attributes = 0;
  void* securityDescriptor = nullptr;
  void* securityQualityOfService = nullptr;
};
struct IoStatus {
  // Pointer-sized, because the system's structure holds a union of a status code and a pointer
  // here.
  void* status;
  uintptr_t information;
};

// A function rather than a constant, since reinterpret_cast is not allowed in a constant
// expression.
inline Handle InvalidHandle() { return reinterpret_cast<Handle>(-1); }

// A security descriptor that leaves a new file, or a new folder and what
// is made in it (`inherited`), to the current user alone: an access list of
// one entry, full access for the user's SID, protected from what the parent
// folder passes on. Free it with LocalFree; nullptr when it cannot be made.
void* OwnerOnlyDescriptor(bool inherited);

// Code pages that refuse every conversion flag.
inline bool RefusesFlags(uint32_t codePage) { return codePage == 65001 || codePage == 54936; }


}  // namespace win32
}  // namespace qdb
