// The platform layer: the one place that talks to the operating system.
//
// Everything above this layer (common/, codecs/, decoder/, archive/,
// extract/, sfx/) reaches files, directories, processes, text conversion,
// the heap and the user interface only through these functions. 8-bit text
// (paths, the command line, message texts) is UTF-8 on both sides, so that
// it holds every name exactly. The Win32 side
// (platform_win32.cpp) calls the real API, always its wide (UTF-16) form,
// and hands paths of 248 characters or more over in their \\?\ form, which
// reaches 32,767; the POSIX side (platform_posix.cpp) gives the same
// effects over the host's services: backslash paths map to slashes,
// Windows attributes map to modes, and messages and progress go to stderr.
//
// Calls report failure by their result only; none of them ends the run.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace plat {

// A file or find handle. On Win32 it is the HANDLE value; on POSIX a small
// integer of the layer's own.
typedef uintptr_t Handle;
const Handle InvalidHandle = (Handle)-1;

// A Windows FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
  uint32_t low;
  uint32_t high;
};

// Maximum length of the run's own path buffers, terminator included.
const uint32_t MaxPath = 260;

// Access, sharing, disposition and attribute values (the Win32 values).
const uint32_t GenericRead = 0x80000000u;
const uint32_t GenericWrite = 0x40000000u;
const uint32_t FileShareRead = 0x1u;
const uint32_t CreateNew = 1;
const uint32_t CreateAlways = 2;
const uint32_t OpenExisting = 3;
const uint32_t AttributeReadOnly = 0x1u;
const uint32_t AttributeDirectory = 0x10u;
const uint32_t AttributeArchive = 0x20u;
const uint32_t AttributeNormal = 0x80u;
const uint32_t AttributeReparsePoint = 0x400u;
// Attributes with this bit set carry a POSIX mode in their high 16 bits.
const uint32_t AttributeUnixExtension = 0x8000u;

const uint32_t ErrorAlreadyExists = 183;
// A program that asks for more rights than the caller has (its manifest,
// or the system's installer detection) cannot be started directly.
const uint32_t ErrorElevationRequired = 740;
// The user declined a consent prompt.
const uint32_t ErrorCancelled = 1223;
const uint32_t ErrorFileExists = 80;

// Seek origins.
const uint32_t SeekBegin = 0;
const uint32_t SeekCurrent = 1;
const uint32_t SeekEnd = 2;
const uint32_t InvalidSetFilePointer = 0xFFFFFFFFu;

// ---- Heap -----------------------------------------------------------------

// Fixed memory from the process heap; null when it cannot be had. A size of
// 0 still gives a distinct block.
void* Allocate(size_t size);
// Releases a block from Allocate; never called with null.
void Release(void* block);

// ---- Files ----------------------------------------------------------------

// Opens or creates a file by 8-bit path. Returns InvalidHandle on failure.
Handle CreateFile(const char* name, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                  uint32_t flagsAndAttributes);
// Reads up to size bytes at the current position; *read gets the count.
bool ReadFile(Handle file, void* data, uint32_t size, uint32_t* read);
// Writes at the current position; *written gets the count.
bool WriteFile(Handle file, const void* data, uint32_t size, uint32_t* written);
// Moves the position: from the start by an unsigned 32-bit distance (the
// int32_t carries its bits), from the current position or the end by a
// signed one. Returns the new position, or InvalidSetFilePointer when it
// would lie before the start or at 4 GiB - 1 or beyond.
uint32_t SetFilePointer(Handle file, int32_t distance, uint32_t origin);
// Sets whichever of the three times are given (null leaves one unchanged).
bool SetFileTime(Handle file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite);
bool CloseHandle(Handle handle);
bool DeleteFile(const char* name);
// Windows attributes; on POSIX read-only clears a file's write bits (not a
// directory's: Windows ignores it there), normal gives the owner write
// access back (full access on a directory), and the extension bit applies
// the mode in the high 16 bits. A symbolic link is left as it is. A file
// without the owner's write bit counts as read-only: it is neither opened
// for writing nor deleted, even by the superuser, as on Windows.
bool SetFileAttributes(const char* name, uint32_t attributes);
// The last-write time (null leaves it) and the attributes of a file open
// for writing, in one call through its handle (no path lookup). False where
// the system cannot do it (Win32 before Vista); the caller then sets the
// time with SetFileTime and the attributes by path.
bool SetFileTimeAndAttributes(Handle file, const FileTime* lastWrite, uint32_t attributes);

// ---- Directories ----------------------------------------------------------

bool CreateDirectory(const char* name);
// Whether a directory that CreateDirectory has just made has these
// attributes already, so that setting them would change nothing (Win32:
// a plain directory; never on POSIX, where the mode the directory gets
// depends on the process's mask).
bool IsNewDirectoryAttributes(uint32_t attributes);
// Makes a directory that only the current user can enter (mode 0700 on
// POSIX); fails when the name exists already, never reusing it.
bool CreatePrivateDirectory(const char* name);
bool RemoveDirectory(const char* name);
// Removes a symbolic link, junction or other reparse point itself, never
// what it points to. Works on links to directories and to files.
bool RemoveLink(const char* name);
uint32_t GetCurrentDirectory(uint32_t size, char* buffer);
bool SetCurrentDirectory(const char* name);
// Error code of the last failed call (Win32 codes; POSIX maps EEXIST to
// ErrorAlreadyExists).
uint32_t GetLastError();

// One directory entry as FindFirstFile hands it out.
struct FindData {
  uint32_t attributes;  // AttributeReparsePoint is set for symbolic links
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  uint32_t sizeHigh;
  uint32_t sizeLow;
  // UTF-8: every name of at most 259 bytes, which includes every name a
  // POSIX system holds (255 bytes); an entry with a longer name (up to 255
  // UTF-16 units of three bytes on Windows) is not listed.
  char name[MaxPath];
};

// Enumerates the entries that match a path or a "dir\*" pattern; "." and
// ".." are listed for a pattern as on Windows.
Handle FindFirstFile(const char* pattern, FindData* entry);
bool FindNextFile(Handle find, FindData* entry);
bool FindClose(Handle find);

// ---- Temporary names and paths ---------------------------------------------

// The user's temporary directory with a trailing backslash (POSIX: TMPDIR,
// else /tmp). Returns its length, 0 on failure or when it does not fit.
uint32_t GetTempPath(uint32_t size, char* buffer);
uint32_t GetWindowsDirectory(char* buffer, uint32_t size);
// A number that is hard to guess, for unique names.
uint32_t Random32();

// ---- The process ------------------------------------------------------------

// Full path of the running program; 0 on failure or when it does not fit.
uint32_t GetModuleFileName(char* buffer, uint32_t size);
// The module instance (Win32) or 0.
uintptr_t GetModuleHandle();
// The complete command line, program name included. On POSIX the arguments
// are quoted by the Windows rules.
const char* GetCommandLine();
// Starts applicationName with the command line (a writable buffer), in the
// current directory and environment, and waits for its end without a
// time-out. Returns whether it could be started; *exitCode (when given)
// receives the process's exit code (POSIX: a process ended by a signal
// gives 128 + the signal's number). On POSIX the command line is split by
// the Windows rules, and a file without the owner's execute bit gets it
// first.
bool RunProcessAndWait(const char* applicationName, char* commandLine, uint32_t* exitCode = 0);
// Starts applicationName with the parameters (its command line without
// the program's name) in directory through the system's elevation path,
// the shell's consent prompt on Win32, and waits for its end. Returns
// whether it could be started; false also when the user declined
// (ErrorCancelled). *exitCode (when given) receives the exit code, 0 when
// the shell handed the start on without a process to wait for. On POSIX
// it is started like RunProcessAndWait.
bool RunElevatedAndWait(const char* applicationName, const char* parameters, const char* directory,
                        uint32_t* exitCode = 0);
// The system directory, where the system's own programs (msiexec.exe,
// cmd.exe) are taken from by full path, without a trailing backslash.
// Returns its length; 0 on failure, when it does not fit, and always on
// POSIX, which starts programs of every kind directly.
uint32_t GetSystemDirectory(char* buffer, uint32_t size);
[[noreturn]] void ExitProcess(uint32_t code);
// Suspends the thread for about the given time.
void Sleep(uint32_t milliseconds);

// ---- Text -------------------------------------------------------------------

// Converts 8-bit text (UTF-8) to UTF-16. With dst null returns the number
// of units needed. Returns 0 when the text cannot be converted (not
// well-formed, or dst too small).
uint32_t NarrowToWide(const char* src, uint32_t srcLength, uint16_t* dst, uint32_t dstCapacity);
// Converts UTF-16 to 8-bit text. With dst null returns the bytes needed.
// Returns 0 when the text cannot be converted (unpaired surrogates on
// POSIX; on Win32 they become U+FFFD) or dst is too small.
uint32_t WideToNarrow(const uint16_t* src, uint32_t srcLength, char* dst, uint32_t dstCapacity);

// ---- User interface --------------------------------------------------------

const uint32_t MessageIconError = 0x10;

// Whether a user can see the process's windows: false when it has no
// visible window station (a service, the SYSTEM account in session 0, a
// scheduled task that runs without the user). Without one, ShowMessage
// and the progress window show nothing, so that no box waits for an
// answer nobody can give.
bool InteractiveDesktop();

// From now on InteractiveDesktop answers false: no message box and no
// progress window for the rest of the run (an installer told to be
// quiet).
void HideUserInterface();

// A message box (Win32, shown with the wide call), or a "caption: text"
// line on stderr (POSIX); a text of two lines goes on on a second line.
void ShowMessage(uintptr_t ownerWindow, const char* text, const char* caption, uint32_t flags);

// The progress window: a small captioned window filled by a progress bar
// (Win32), or a one-line bar on stderr when it is a terminal (POSIX).
// Returns the main window handle (0 when none could be made).
uintptr_t ProgressCreate(uintptr_t instance);
void ProgressSetRange(uint32_t upperBound);
void ProgressSetPosition(uint32_t position);
void ProgressDestroy();
void ProgressUnregisterClass(uintptr_t instance);

#ifndef _WIN32
// ---- Interruption (POSIX) ----------------------------------------------------

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT for the rest of the process.
// The handler only notes the signal (async-signal-safe); the run asks
// CaughtInterrupt at its own steps and cleans up there. While
// RunProcessAndWait waits, each signal that is caught is passed on to the
// child, which the wait goes on for.
void CatchInterrupts();
// The first signal caught, or 0.
uint32_t CaughtInterrupt();
#endif

#ifdef _WIN32
// ---- Start-up (Win32) -------------------------------------------------------

// Narrows where every later library load looks: the system directory only,
// where the loader knows how, and never the current directory. The process
// entry calls it before anything else runs.
void RestrictLibrarySearch();
#endif

}  // namespace plat
