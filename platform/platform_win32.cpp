// The platform layer over Win32: each operation is the API call whose
// effect the stub relies on, with results narrowed to the contract (a path
// that does not fit its buffer reports 0 instead of the size it needs).
// Every call that takes or gives a path, a name or text is the wide
// (UTF-16) one: the layer's 8-bit text is UTF-8, which converts to and
// from it exactly, whatever the system's code page.
#include <windows.h>
#include <commctrl.h>
#include <sddl.h>

// The layer's own names are those of the API; the A/W macros must not
// rename them.
#undef CreateFile
#undef DeleteFile
#undef SetFileAttributes
#undef CreateDirectory
#undef RemoveDirectory
#undef GetCurrentDirectory
#undef SetCurrentDirectory
#undef FindFirstFile
#undef FindNextFile
#undef GetTempPath
#undef GetWindowsDirectory
#undef GetModuleFileName
#undef GetModuleHandle
#undef GetCommandLine
#undef GetSystemDirectory

#include "platform/platform.h"
#include "platform/test_seams.h"

namespace plat {

namespace {

HWND mainWindow = 0;
HWND progressBar = 0;
// What the bar shows: its width in pixels, its range, and one more than
// the pixel its position reaches (0: not known since the range was set).
uint32_t barWidth = 0;
uint32_t barRange = 0;
uint32_t barPixel = 0;
const char WindowClassName[] = "Unpack";

// The wide forms of the 8-bit texts of one call: up to three arguments,
// each in a slot of its own, up to the system's limit of 32,767 units. In
// .bss, which takes no room in the image; one thread uses them.
const uint32_t WideRoom = 32768;
const uint32_t WideSlots = 3;
WCHAR wideRoom[WideSlots][WideRoom];
WCHAR longRoom[WideSlots][WideRoom + 8];

// The wide form of text in slot, or null when it cannot be made (the last
// error says why). As a path (asPath), one of 248 characters or more,
// which the plain calls refuse, is made absolute in the \\?\ form
// (\\?\UNC\ for a share), the form that reaches 32,767 characters:
// GetFullPathNameW gives it the backslashes and drops the "." and empty
// parts that the form would take literally. Names the form lets through
// unchanged (devices, trailing dots and blanks) never get here: the
// extraction refuses them first.
const WCHAR* Wide(const char* text, uint32_t slot, bool asPath = true) {
  WCHAR* units = wideRoom[slot];
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, units, WideRoom);
  if (n <= 0) return 0;
  // A path already in the form (\\?\) stays as it is.
  if (!asPath || n - 1 < (int)(MAX_PATH - 12) || units[2] == '?') return units;
  WCHAR* full = longRoom[slot] + 8;
  DWORD length = GetFullPathNameW(units, WideRoom, full, 0);
  if (length == 0 || length >= WideRoom) return 0;
  static const WCHAR Prefix[] = L"\\\\?\\UN";
  // \\server\share becomes \\?\UNC\server\share, C:\x becomes \\?\C:\x.
  bool share = full[1] == '\\';
  WCHAR* at = full - (share ? 6 : 4);
  for (int i = 0; i < (share ? 6 : 4); i++) at[i] = Prefix[i];
  if (share) full[0] = 'C';
  return at;
}

// A zero-terminated wide text into the caller's 8-bit buffer: its length,
// or 0 when it is empty or does not fit with its terminator.
uint32_t ToNarrow(const WCHAR* wide, char* buffer, uint32_t size) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, (int)size, 0, 0);
  return n > 1 ? (uint32_t)n - 1 : 0;
}

// A path-returning wide call, made into the first slot, fits only when
// its answer is below the room it was given; then the answer goes to the
// caller's buffer.
uint32_t FittingNarrow(DWORD n, uint32_t wideSize, char* buffer, uint32_t size) {
  return n != 0 && n < wideSize ? ToNarrow(wideRoom[0], buffer, size) : 0;
}

// FindData begins with the fields of WIN32_FIND_DATAW, in its layout.
static_assert(offsetof(FindData, name) == offsetof(WIN32_FIND_DATAW, dwReserved0), "FindData layout");
static_assert(offsetof(FindData, lastWriteTime) == offsetof(WIN32_FIND_DATAW, ftLastWriteTime), "FindData layout");

bool CopyFindData(const WIN32_FIND_DATAW& from, FindData* to) {
  memcpy(to, &from, offsetof(FindData, name));
  return ToNarrow(from.cFileName, to->name, sizeof(to->name)) != 0;
}

// ---- Libraries from the system directory ----
//
// The image imports only KnownDLLs (kernel32, user32), which Windows always
// takes from its system directory. Every other library is loaded here by
// its full path in the system directory, so that a DLL of the same name
// planted beside the installer (a downloads folder) is never picked up.

HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  uint32_t length = 0;
  while (name[length]) length++;
  if (n == 0 || n + 1 + length >= MAX_PATH) return 0;
  path[n] = '\\';
  for (uint32_t i = 0; i <= length; i++) path[n + 1 + i] = name[i];
  return LoadLibraryA(path);
}

// A procedure of a loaded library as the function type it has; null when
// the library or the procedure is missing.
template <typename Call>
Call Procedure(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name))) : 0;
}

// ---- The elevated run's temporary directory ----

typedef BOOL(WINAPI* OpenProcessTokenCall)(HANDLE, DWORD, PHANDLE);
typedef BOOL(WINAPI* GetTokenInformationCall)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);
typedef BOOL(WINAPI* ConvertSidToStringSidCall)(PSID, LPSTR*);
typedef BOOL(WINAPI* ConvertStringSecurityDescriptorCall)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);

enum class Elevation { No, Yes, Unknown };

// Whether the process runs elevated; Unknown where the system cannot say
// (before Windows Vista there is no elevation). *found, where given,
// receives the library's GetTokenInformation (null when it has none).
Elevation ProcessElevation(HMODULE advapi, HANDLE* token, GetTokenInformationCall* found = 0) {
  OpenProcessTokenCall openToken = Procedure<OpenProcessTokenCall>(advapi, "OpenProcessToken");
  GetTokenInformationCall information = Procedure<GetTokenInformationCall>(advapi, "GetTokenInformation");
  if (found) *found = information;
  if (!openToken || !information || !openToken(GetCurrentProcess(), TOKEN_QUERY, token)) return Elevation::Unknown;
  TOKEN_ELEVATION elevation;
  DWORD size = 0;
  if (!information(*token, TokenElevation, &elevation, sizeof elevation, &size)) return Elevation::Unknown;
  return elevation.TokenIsElevated ? Elevation::Yes : Elevation::No;
}

// The access list an elevated run gives its temporary directory: full
// access for the user who runs it, the Administrators and SYSTEM, inherited
// by everything below, and nothing taken over from the parent, so that
// other users of a shared temporary folder can neither plant nor swap
// files in it. Null with *failed false when the run is not elevated; null
// with *failed true when the list cannot be made. The caller releases the
// result with LocalFree.
PSECURITY_DESCRIPTOR ElevatedDirectoryDescriptor(bool* failed) {
  *failed = false;
  HMODULE advapi = LoadSystemLibrary("advapi32.dll");
  HANDLE token = 0;
  GetTokenInformationCall information = 0;
  Elevation elevation = ProcessElevation(advapi, &token, &information);
  if (elevation != Elevation::Yes) {
    if (token) ::CloseHandle(token);
    return 0;
  }
  *failed = true;
  ConvertSidToStringSidCall sidToString = Procedure<ConvertSidToStringSidCall>(advapi, "ConvertSidToStringSidA");
  ConvertStringSecurityDescriptorCall fromString =
      Procedure<ConvertStringSecurityDescriptorCall>(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA");
  union {
    TOKEN_USER user;
    char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } tokenUser;
  DWORD size = 0;
  char* userSid = 0;
  PSECURITY_DESCRIPTOR descriptor = 0;
  if (sidToString && fromString && information(token, TokenUser, &tokenUser, sizeof tokenUser, &size) &&
      sidToString(tokenUser.user.User.Sid, &userSid)) {
    static const char Head[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;";
    char text[sizeof(Head) + 200];
    uint32_t at = 0;
    for (const char* c = Head; *c; c++) text[at++] = *c;
    for (const char* c = userSid; *c && at < sizeof(text) - 2; c++) text[at++] = *c;
    text[at++] = ')';
    text[at] = 0;
    if (fromString(text, SDDL_REVISION_1, &descriptor, 0)) *failed = false;
    LocalFree(userSid);
  }
  ::CloseHandle(token);
  return *failed ? 0 : descriptor;
}

}  // namespace

void RestrictLibrarySearch() {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesCall)(DWORD);
  typedef BOOL(WINAPI * SetDllDirectoryCall)(LPCSTR);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Windows 8 and later, and 7 with its loader update: every later load,
  // also those that other libraries make, searches the system directory
  // only.
  SetDefaultDllDirectoriesCall setDefault = Procedure<SetDefaultDllDirectoriesCall>(kernel, "SetDefaultDllDirectories");
  if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Everywhere: the current directory leaves the search.
  SetDllDirectoryCall setDirectory = Procedure<SetDllDirectoryCall>(kernel, "SetDllDirectoryA");
  if (setDirectory) setDirectory("");
}

// ---- Heap ----

void* Allocate(size_t size) { return LocalAlloc(LMEM_FIXED, size ? size : 1); }
void Release(void* block) { LocalFree(block); }

// ---- Files ----

Handle CreateFile(const char* name, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                  uint32_t flagsAndAttributes) {
  const WCHAR* path = Wide(name, 0);
  if (!path) return InvalidHandle;
  return (Handle)CreateFileW(path, desiredAccess, shareMode, 0, creationDisposition, flagsAndAttributes, 0);
}

bool ReadFile(Handle file, void* data, uint32_t size, uint32_t* read) {
  DWORD n = 0;
  BOOL ok = ::ReadFile((HANDLE)file, data, size, &n, 0);
  *read = n;
  return ok != 0;
}

bool WriteFile(Handle file, const void* data, uint32_t size, uint32_t* written) {
  DWORD n = 0;
  BOOL ok = ::WriteFile((HANDLE)file, data, size, &n, 0);
  *written = n;
  return ok != 0;
}

uint32_t SetFilePointer(Handle file, int32_t distance, uint32_t origin) {
  // With a high part the call reaches past 2 GiB; a distance from the start
  // is an unsigned position, the others are signed.
  LONG high = origin == SeekBegin ? 0 : (distance < 0 ? -1 : 0);
  ::SetLastError(NO_ERROR);
  DWORD low = ::SetFilePointer((HANDLE)file, distance, &high, origin);
  if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) return InvalidSetFilePointer;
  if (high != 0) {
    ::SetLastError(ERROR_NEGATIVE_SEEK);  // 4 GiB or more does not fit the result
    return InvalidSetFilePointer;
  }
  return low;
}

bool SetFileTime(Handle file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite) {
  return ::SetFileTime((HANDLE)file, reinterpret_cast<const FILETIME*>(creation),
                       reinterpret_cast<const FILETIME*>(lastAccess),
                       reinterpret_cast<const FILETIME*>(lastWrite)) != 0;
}

bool CloseHandle(Handle handle) { return ::CloseHandle((HANDLE)handle) != 0; }

bool DeleteFile(const char* name) {
  const WCHAR* path = Wide(name, 0);
  return path && DeleteFileW(path) != 0;
}

bool SetFileAttributes(const char* name, uint32_t attributes) {
  // A POSIX mode recorded with the attributes means nothing here.
  if (attributes & AttributeUnixExtension) attributes &= 0x7FFF;
  const WCHAR* path = Wide(name, 0);
  return path && SetFileAttributesW(path, attributes) != 0;
}

bool SetFileTimeAndAttributes(Handle file, const FileTime* lastWrite, uint32_t attributes) {
  // The basic information of a file: zero times stay as they are.
  struct BasicInformation {
    LARGE_INTEGER creationTime, lastAccessTime, lastWriteTime, changeTime;
    DWORD attributes;
  };
  typedef BOOL(WINAPI * SetInformationCall)(HANDLE, int, LPVOID, DWORD);
  static SetInformationCall setInformation = 0;
  static bool looked = false;
  if (!looked) {
    setInformation = Procedure<SetInformationCall>(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle");
    looked = true;
  }
  if (!setInformation) return false;
  if (attributes & AttributeUnixExtension) attributes &= 0x7FFF;
  BasicInformation information = {};
  if (lastWrite) {
    information.lastWriteTime.LowPart = lastWrite->low;
    information.lastWriteTime.HighPart = (LONG)lastWrite->high;
  }
  // Zero attributes would mean "unchanged" here; the path call makes them
  // normal, and so does this.
  information.attributes = attributes | FILE_ATTRIBUTE_NORMAL;
  return setInformation((HANDLE)file, 0 /* FileBasicInfo */, &information, sizeof information) != 0;
}

// ---- Directories ----

bool CreateDirectory(const char* name) {
  const WCHAR* path = Wide(name, 0);
  return path && CreateDirectoryW(path, 0) != 0;
}

bool IsNewDirectoryAttributes(uint32_t attributes) { return (attributes & 0x7FFF & ~AttributeDirectory) == 0; }

// The new directory takes the access rules of the user's temporary
// directory it is made in, except in an elevated run, which gives it a
// protected list of its own (ElevatedDirectoryDescriptor) or, when that
// cannot be made, makes no directory. An existing name fails with
// ERROR_ALREADY_EXISTS.
bool CreatePrivateDirectory(const char* name) {
  bool failed = false;
  PSECURITY_DESCRIPTOR descriptor = ElevatedDirectoryDescriptor(&failed);
  if (failed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  const WCHAR* path = Wide(name, 0);
  BOOL made = path && CreateDirectoryW(path, descriptor ? &attributes : 0);
  DWORD error = ::GetLastError();
  if (descriptor) LocalFree(descriptor);
  SetLastError(error);
  return made != 0;
}

bool RemoveDirectory(const char* name) {
  const WCHAR* path = Wide(name, 0);
  return path && RemoveDirectoryW(path) != 0;
}

bool RemoveLink(const char* name) {
  const WCHAR* path = Wide(name, 0);
  DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A directory link or junction goes with RemoveDirectory, which removes
  // the link and never what it points to.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path) != 0;
  return DeleteFileW(path) != 0;
}

uint32_t GetCurrentDirectory(uint32_t size, char* buffer) {
  // The directory to go back to, often the installer's own folder.
  WCHAR* wide = wideRoom[0];
  return FittingNarrow(GetCurrentDirectoryW(MAX_PATH, wide), MAX_PATH, buffer, size);
}

bool SetCurrentDirectory(const char* name) {
  const WCHAR* path = Wide(name, 0, false);
  return path && SetCurrentDirectoryW(path) != 0;
}

uint32_t GetLastError() { return ::GetLastError(); }

// The entry that the find calls fill; each call copies it out before it
// returns.
WIN32_FIND_DATAW findData;

// Hands out findData, or the next entry whose name can be given in 8 bits
// (never one that the system holds); false when none is left.
bool HandOut(HANDLE find, FindData* entry) {
  while (!CopyFindData(findData, entry))
    if (!FindNextFileW(find, &findData)) return false;
  return true;
}

Handle FindFirstFile(const char* pattern, FindData* entry) {
  const WCHAR* path = Wide(pattern, 0);
  if (!path) return InvalidHandle;
  HANDLE find = FindFirstFileW(path, &findData);
  if (find != INVALID_HANDLE_VALUE && !HandOut(find, entry)) {
    ::FindClose(find);
    return InvalidHandle;
  }
  return (Handle)find;
}

bool FindNextFile(Handle find, FindData* entry) {
  return FindNextFileW((HANDLE)find, &findData) && HandOut((HANDLE)find, entry);
}

bool FindClose(Handle find) { return ::FindClose((HANDLE)find) != 0; }

// ---- Temporary names and paths ----

uint32_t GetTempPath(uint32_t size, char* buffer) {
  WCHAR* wide = wideRoom[0];
  return FittingNarrow(GetTempPathW(MAX_PATH + 1, wide), MAX_PATH + 1, buffer, size);
}

uint32_t GetWindowsDirectory(char* buffer, uint32_t size) {
  WCHAR* wide = wideRoom[0];
  return FittingNarrow(GetWindowsDirectoryW(wide, MAX_PATH), MAX_PATH, buffer, size);
}

uint32_t Random32() {
  // No generator of the system is reachable from kernel32 alone; the name
  // only has to be hard to guess, since an existing one is never used.
  static uint32_t counter = 0;
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  uint32_t stackAddress = (uint32_t)(uintptr_t)&ticks;
  uint32_t value = ticks.LowPart ^ (ticks.HighPart * 0x9E3779B9u) ^ (GetTickCount() * 0x85EBCA6Bu) ^
                   (GetCurrentProcessId() << 16) ^ GetCurrentThreadId() ^ stackAddress ^ (++counter * 0xC2B2AE35u);
  value ^= value >> 16;
  value *= 0x7FEB352Du;
  value ^= value >> 15;
  value *= 0x846CA68Bu;
  value ^= value >> 16;
  return value;
}

// ---- The process ----

uint32_t GetModuleFileName(char* buffer, uint32_t size) {
  WCHAR* wide = wideRoom[0];
  return FittingNarrow(GetModuleFileNameW(0, wide, WideRoom), WideRoom, buffer, size);
}

uintptr_t GetModuleHandle() { return (uintptr_t)GetModuleHandleA(0); }

// Made anew for each call; the run asks once.
const char* GetCommandLine() {
  const WCHAR* wide = GetCommandLineW();
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, 0, 0, 0, 0);
  char* line = n > 0 ? static_cast<char*>(LocalAlloc(LMEM_FIXED, (SIZE_T)n)) : 0;
  if (!line) return "";
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, line, n, 0, 0);
  return line;
}

#ifdef LV_TEST_SEAMS
const char* seam::Setting() {
  static char value[64];
  DWORD n = GetEnvironmentVariableA("LV_SEAM", value, sizeof value);
  return n && n < sizeof value ? value : 0;
}
#endif

bool RunProcessAndWait(const char* applicationName, char* commandLine, uint32_t* exitCode) {
#ifdef LV_TEST_SEAMS
  if (seam::RefuseFirstStart()) {
    SetLastError(ErrorElevationRequired);
    return false;
  }
#endif
  STARTUPINFOW startup;
  char* p = reinterpret_cast<char*>(&startup);
  for (uint32_t i = 0; i < sizeof(startup); i++) p[i] = 0;
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process;
  const WCHAR* application = Wide(applicationName, 0);
  WCHAR* line = const_cast<WCHAR*>(Wide(commandLine, 1, false));
  if (!application || !line || !CreateProcessW(application, line, 0, 0, FALSE, 0, 0, 0, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (exitCode) *exitCode = GetExitCodeProcess(process.hProcess, &code) ? code : 0;
  ::CloseHandle(process.hProcess);
  return true;
}

// The shell's "runas" path: the consent prompt, then the program with the
// rights it asks for. The shell may hand the start to its extensions,
// which want COM on the thread. Without a desktop there is nobody to
// answer a prompt or an error box, and the shell is told to show none.
bool RunElevatedAndWait(const char* applicationName, const char* parameters, const char* directory,
                        uint32_t* exitCode) {
#ifdef LV_TEST_SEAMS
  if (seam::Active("declined")) {
    SetLastError(ErrorCancelled);
    return false;
  }
#endif
  typedef HRESULT(WINAPI * CoInitializeExCall)(LPVOID, DWORD);
  typedef BOOL(WINAPI * ShellExecuteExCall)(SHELLEXECUTEINFOW*);
  CoInitializeExCall initializeCom = Procedure<CoInitializeExCall>(LoadSystemLibrary("ole32.dll"), "CoInitializeEx");
  if (initializeCom) initializeCom(0, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellExecuteExCall execute = Procedure<ShellExecuteExCall>(LoadSystemLibrary("shell32.dll"), "ShellExecuteExW");
  const WCHAR* file = Wide(applicationName, 0);
  const WCHAR* arguments = Wide(parameters, 1, false);
  const WCHAR* folder = Wide(directory, 2, false);
  if (!execute || !file || !arguments || !folder) return false;
  SHELLEXECUTEINFOW info;
  char* p = reinterpret_cast<char*>(&info);
  for (uint32_t i = 0; i < sizeof(info); i++) p[i] = 0;
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | (InteractiveDesktop() ? 0 : SEE_MASK_FLAG_NO_UI);
  info.lpVerb = L"runas";
  info.lpFile = file;
  info.lpParameters = arguments;
  info.lpDirectory = folder;
  info.nShow = SW_SHOWNORMAL;
  if (!execute(&info)) return false;
  // The shell may have handed the start on without a process to wait for.
  DWORD code = 0;
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, INFINITE);
    if (!GetExitCodeProcess(info.hProcess, &code)) code = 0;
    ::CloseHandle(info.hProcess);
  }
  if (exitCode) *exitCode = code;
  return true;
}

uint32_t GetSystemDirectory(char* buffer, uint32_t size) {
  WCHAR* wide = wideRoom[0];
  return FittingNarrow(GetSystemDirectoryW(wide, MAX_PATH), MAX_PATH, buffer, size);
}

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

void ExitProcess(uint32_t code) {
  ::ExitProcess(code);
  for (;;) {
  }
}

// ---- Text ----

// UTF-8 through the system's own converter. A name with an unpaired
// surrogate (which no UTF-8 holds) comes out with U+FFFD in its place.
uint32_t NarrowToWide(const char* src, uint32_t srcLength, uint16_t* dst, uint32_t dstCapacity) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, src, (int)srcLength, reinterpret_cast<WCHAR*>(dst),
                              dst ? (int)dstCapacity : 0);
  return n > 0 ? (uint32_t)n : 0;
}

uint32_t WideToNarrow(const uint16_t* src, uint32_t srcLength, char* dst, uint32_t dstCapacity) {
  int n = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<const WCHAR*>(src), (int)srcLength, dst,
                              dst ? (int)dstCapacity : 0, 0, 0);
  return n > 0 ? (uint32_t)n : 0;
}

// ---- User interface ----

namespace {

// Set for a quiet run: no box and no window whatever the desktop.
bool interfaceHidden = false;

}  // namespace

void HideUserInterface() { interfaceHidden = true; }

// Asked once: the window station does not change while the stub runs.
// Where the system cannot say, the desktop counts as there.
bool InteractiveDesktop() {
  // 0 until asked, then 1 (none) or 2 (there).
  static int known = 0;
  if (interfaceHidden) return false;
  if (known == 0) {
#ifdef LV_TEST_SEAMS
    if (seam::Active("unattended")) return (known = 1) == 2;
#endif
    USEROBJECTFLAGS flags;
    DWORD needed = 0;
    HWINSTA station = GetProcessWindowStation();
    known = !station || !GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed) ||
                    (flags.dwFlags & WSF_VISIBLE) != 0
                ? 2
                : 1;
  }
  return known == 2;
}

void ShowMessage(uintptr_t ownerWindow, const char* text, const char* caption, uint32_t flags) {
  if (!InteractiveDesktop()) return;
  const WCHAR* wideText = Wide(text, 0, false);
  const WCHAR* wideCaption = Wide(caption, 1, false);
  if (wideText && wideCaption) MessageBoxW((HWND)ownerWindow, wideText, wideCaption, flags);
}

uintptr_t ProgressCreate(uintptr_t instance) {
  if (!InteractiveDesktop()) return 0;
  WNDCLASSA windowClass;
  char* p = reinterpret_cast<char*>(&windowClass);
  for (uint32_t i = 0; i < sizeof(windowClass); i++) p[i] = 0;
  // The default procedure itself serves: every message goes to it unchanged.
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = WindowClassName;
  RegisterClassA(&windowClass);
  RECT desktop;
  GetClientRect(GetDesktopWindow(), &desktop);
  mainWindow = CreateWindowExA(0, WindowClassName, WindowClassName, WS_CAPTION, (desktop.right - 200) / 2,
                               (desktop.bottom - 40) / 2, 200, 40, 0, 0, (HINSTANCE)instance, 0);
  // The progress bar's class comes with the common controls, which are no
  // KnownDLL. By their bare name the loader takes version 6 from the
  // side-by-side store, as the installer's manifest asks, and otherwise
  // searches the system directory only; a system that cannot narrow the
  // search so (Vista, 7 without its loader update) fails the call and
  // gets version 5 by full path. Never from beside the installer. Without
  // them there is no bar, and the run goes on.
  typedef void(WINAPI * InitCommonControlsCall)();
  HMODULE controls = LoadLibraryExA("comctl32.dll", 0, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!controls) controls = LoadSystemLibrary("comctl32.dll");
  InitCommonControlsCall initControls = Procedure<InitCommonControlsCall>(controls, "InitCommonControls");
  if (initControls) initControls();
  RECT client;
  client.right = 0;
  client.bottom = 0;
  GetClientRect(mainWindow, &client);
  progressBar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 0, client.right, client.bottom, mainWindow, 0,
                                (HINSTANCE)instance, 0);
  barWidth = (uint32_t)client.right;
  ShowWindow(progressBar, SW_SHOWNORMAL);
  ShowWindow(mainWindow, SW_SHOWNORMAL);
  UpdateWindow(mainWindow);
  return (uintptr_t)mainWindow;
}

void ProgressSetRange(uint32_t upperBound) {
  if (!progressBar) return;
  barRange = upperBound;
  barPixel = 0;
  SendMessageA(progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, upperBound));
}

// The bar moves by whole pixels, and every new position costs it a
// repaint: one that would not move it by a pixel is not sent. A run of
// thousands of files thus repaints it a few hundred times, not once a file.
void ProgressSetPosition(uint32_t position) {
  if (!progressBar) return;
  if (position > barRange) position = barRange;
  uint32_t pixel = (barRange ? position * barWidth / barRange : 0) + 1;
  if (pixel == barPixel) return;
  barPixel = pixel;
  SendMessageA(progressBar, PBM_SETPOS, position, 0);
}

void ProgressDestroy() {
  DestroyWindow(mainWindow);
  mainWindow = 0;
  progressBar = 0;
}

void ProgressUnregisterClass(uintptr_t instance) { UnregisterClassA(WindowClassName, (HINSTANCE)instance); }

}  // namespace plat
