// The platform layer over POSIX: the Win32 effects that the stub relies on,
// given by the host's own services.
//
// Paths arrive with backslashes and are handed to the host with slashes.
// Handles of open files are the file descriptors; find handles point to a
// small record of the layer's own. Read-only is the missing owner write bit,
// and the layer keeps the Windows rules that follow from it (a read-only file
// is neither opened for writing nor deleted). Symbolic links are reported as
// reparse points and are never followed by the enumeration.
#include "platform/platform.h"
#include "platform/posix_command_line.h"
#include "platform/test_seams.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace plat {

namespace {

uint32_t lastError = 0;

const uint32_t ErrorFileNotFound = 2;
const uint32_t ErrorPathNotFound = 3;
const uint32_t ErrorAccessDenied = 5;
const uint32_t ErrorInvalidHandle = 6;
const uint32_t ErrorNotEnoughMemory = 8;
const uint32_t ErrorNoMoreFiles = 18;
const uint32_t ErrorInvalidParameter = 87;
const uint32_t ErrorNegativeSeek = 131;
const uint32_t ErrorDirNotEmpty = 145;
const uint32_t ErrorFilenameTooLong = 206;
const uint32_t ErrorGeneric = 31;

bool Fail(uint32_t code) {
  lastError = code;
  return false;
}

bool FailErrno(uint32_t existsCode = ErrorAlreadyExists) {
  switch (errno) {
    case EEXIST: return Fail(existsCode);
    case ENOENT: return Fail(ErrorFileNotFound);
    case ENOTDIR: return Fail(ErrorPathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return Fail(ErrorAccessDenied);
    case ENOTEMPTY: return Fail(ErrorDirNotEmpty);
    case ENAMETOOLONG: return Fail(ErrorFilenameTooLong);
    case ENOMEM: return Fail(ErrorNotEnoughMemory);
    case EBADF: return Fail(ErrorInvalidHandle);
    case EINVAL: return Fail(ErrorInvalidParameter);
    default: return Fail(ErrorGeneric);
  }
}

// A host path: the same text with every backslash turned into a slash.
// Heap memory; null when none can be had.
char* HostPath(const char* name) {
  size_t n = strlen(name);
  char* path = static_cast<char*>(malloc(n + 1));
  if (!path) return 0;
  for (size_t i = 0; i <= n; i++) path[i] = name[i] == '\\' ? '/' : name[i];
  return path;
}

// Holds a host path for the length of one call.
class HostName {
 public:
  explicit HostName(const char* name) : path(name ? HostPath(name) : 0) {
    if (!path) lastError = name ? ErrorNotEnoughMemory : ErrorInvalidParameter;
  }
  ~HostName() { free(path); }
  bool Ok() const { return path != 0; }
  const char* Get() const { return path; }

 private:
  HostName(const HostName&);
  char* path;
};

int ToFd(Handle handle) { return handle > 0x7FFFFFFF ? -1 : (int)handle; }

const int64_t FileTimeEpochOffset = 11644473600LL;  // seconds from 1601 to 1970

FileTime ToFileTime(const struct timespec& t) {
  int64_t ticks = ((int64_t)t.tv_sec + FileTimeEpochOffset) * 10000000LL + t.tv_nsec / 100;
  if (ticks < 0) ticks = 0;
  FileTime result = {(uint32_t)ticks, (uint32_t)((uint64_t)ticks >> 32)};
  return result;
}

struct timespec FromFileTime(const FileTime& t) {
  int64_t ticks = (int64_t)(((uint64_t)t.high << 32) | t.low);
  if (ticks < 0) ticks = INT64_MAX;  // beyond any representable date
  struct timespec result;
  result.tv_sec = (time_t)(ticks / 10000000LL - FileTimeEpochOffset);
  result.tv_nsec = (long)(ticks % 10000000LL) * 100;
  return result;
}

// Windows attributes of a host entry, with its mode in the high 16 bits.
uint32_t AttributesOf(const struct stat& st) {
  uint32_t attributes = 0;
  if (S_ISLNK(st.st_mode)) {
    attributes = AttributeReparsePoint;
  } else if (S_ISDIR(st.st_mode)) {
    attributes = AttributeDirectory;
  } else {
    attributes = AttributeArchive;
  }
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) attributes |= AttributeReadOnly;
  return attributes | AttributeUnixExtension | ((uint32_t)(st.st_mode & 0xFFFF) << 16);
}

bool FillFindData(const char* hostPath, const char* name, FindData* entry) {
  struct stat st;
  if (lstat(hostPath, &st) != 0) return FailErrno();
  size_t n = strlen(name);
  if (n >= sizeof(entry->name)) return Fail(ErrorFilenameTooLong);
  memset(entry, 0, sizeof(*entry));
  entry->attributes = AttributesOf(st);
  entry->creationTime = ToFileTime(st.st_ctim);
  entry->lastAccessTime = ToFileTime(st.st_atim);
  entry->lastWriteTime = ToFileTime(st.st_mtim);
  uint64_t size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
  entry->sizeHigh = (uint32_t)(size >> 32);
  entry->sizeLow = (uint32_t)size;
  memcpy(entry->name, name, n + 1);
  return true;
}

// Windows wildcards: '*' any run of characters, '?' any one; "*.*" is "*".
bool MatchWildcard(const char* pattern, const char* name) {
  if (strcmp(pattern, "*.*") == 0) pattern = "*";
  const char* star = 0;
  const char* resume = 0;
  while (*name) {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      pattern++;
      name++;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') pattern++;
  return *pattern == 0;
}

struct FindRecord {
  DIR* dir;
  char* directory;  // host path of the directory, with a trailing slash
  char* pattern;
};

void FreeFindRecord(FindRecord* record) {
  if (record->dir) closedir(record->dir);
  free(record->directory);
  free(record->pattern);
  free(record);
}

bool NextMatch(FindRecord* record, FindData* entry) {
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(record->dir);
    if (!d) return errno ? FailErrno() : Fail(ErrorNoMoreFiles);
    if (!MatchWildcard(record->pattern, d->d_name)) continue;
    size_t a = strlen(record->directory), b = strlen(d->d_name);
    char* full = static_cast<char*>(malloc(a + b + 1));
    if (!full) return Fail(ErrorNotEnoughMemory);
    memcpy(full, record->directory, a);
    memcpy(full + a, d->d_name, b + 1);
    bool ok = FillFindData(full, d->d_name, entry);
    free(full);
    if (ok) return true;
    // An entry that vanished or does not fit is passed over, as the
    // listing of a changing directory would.
  }
}

// ---- Progress on a terminal ----

bool progressActive = false;
uint32_t progressRange = 0;
uint32_t progressPosition = 0;

void WriteAll(int fd, const char* text, size_t n) {
  while (n) {
    ssize_t w = write(fd, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= (size_t)w;
  }
}

void DrawProgress() {
  const uint32_t width = 30;
  char line[64];
  uint32_t filled = 0;
  if (progressRange) {
    uint32_t position = progressPosition < progressRange ? progressPosition : progressRange;
    filled = (uint32_t)((uint64_t)position * width / progressRange);
  }
  int n = snprintf(line, sizeof(line), "\rUnpack [");
  for (uint32_t i = 0; i < width; i++) line[n++] = i < filled ? '#' : '.';
  line[n++] = ']';
  WriteAll(2, line, (size_t)n);
}

}  // namespace

// ---- Heap ----

void* Allocate(size_t size) { return malloc(size ? size : 1); }
void Release(void* block) { free(block); }

// ---- Files ----

#ifdef LV_TEST_SEAMS
namespace {
// interrupt=S@N: signal S as the Nth file is opened.
void RaiseSeamInterrupt() {
  static uint32_t opens = 0;
  const char* value = seam::Value("interrupt");
  if (!value) return;
  opens++;
  char* at = 0;
  long signalNumber = strtol(value, &at, 10);
  if (*at == '@' && strtoul(at + 1, 0, 10) == opens) raise((int)signalNumber);
}
}  // namespace
#endif

Handle CreateFile(const char* name, uint32_t desiredAccess, uint32_t shareMode, uint32_t creationDisposition,
                  uint32_t flagsAndAttributes) {
  (void)shareMode;
  (void)flagsAndAttributes;
#ifdef LV_TEST_SEAMS
  RaiseSeamInterrupt();
#endif
  HostName path(name);
  if (!path.Ok()) return InvalidHandle;
  bool reading = (desiredAccess & GenericRead) != 0, writing = (desiredAccess & GenericWrite) != 0;
  int flags = O_CLOEXEC | (reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY);
  switch (creationDisposition) {
    case CreateNew: flags |= O_CREAT | O_EXCL; break;
    case CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case OpenExisting: break;
    case 4: flags |= O_CREAT; break;  // OPEN_ALWAYS
    case 5: flags |= O_TRUNC; break;  // TRUNCATE_EXISTING
    default: Fail(ErrorInvalidParameter); return InvalidHandle;
  }
  struct stat st;
  if (stat(path.Get(), &st) == 0) {
    // The read-only attribute keeps a file from being written, even for the
    // superuser; a directory is never opened as a file.
    if (S_ISDIR(st.st_mode) || (writing && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
      Fail(ErrorAccessDenied);
      return InvalidHandle;
    }
  }
  int fd = open(path.Get(), flags, 0666);
  if (fd < 0) {
    FailErrno(ErrorFileExists);
    return InvalidHandle;
  }
  return (Handle)fd;
}

bool ReadFile(Handle file, void* data, uint32_t size, uint32_t* read) {
  *read = 0;
  int fd = ToFd(file);
  if (fd < 0) return Fail(ErrorInvalidHandle);
  uint8_t* p = static_cast<uint8_t*>(data);
  while (*read < size) {
    ssize_t n = ::read(fd, p + *read, size - *read);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno();
    if (n == 0) break;
    *read += (uint32_t)n;
  }
  return true;
}

bool WriteFile(Handle file, const void* data, uint32_t size, uint32_t* written) {
  *written = 0;
  int fd = ToFd(file);
  if (fd < 0) return Fail(ErrorInvalidHandle);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (*written < size) {
    ssize_t n = ::write(fd, p + *written, size - *written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FailErrno();
    *written += (uint32_t)n;
  }
  return true;
}

uint32_t SetFilePointer(Handle file, int32_t distance, uint32_t origin) {
  int fd = ToFd(file);
  if (fd < 0) {
    Fail(ErrorInvalidHandle);
    return InvalidSetFilePointer;
  }
  int64_t base;
  if (origin == SeekBegin) {
    base = 0;
  } else if (origin == SeekCurrent) {
    base = lseek(fd, 0, SEEK_CUR);
  } else if (origin == SeekEnd) {
    base = lseek(fd, 0, SEEK_END);
  } else {
    Fail(ErrorInvalidParameter);
    return InvalidSetFilePointer;
  }
  if (base < 0) {
    FailErrno();
    return InvalidSetFilePointer;
  }
  // A position must fit 32 bits; from the start the distance is unsigned.
  int64_t target = origin == SeekBegin ? (int64_t)(uint32_t)distance : base + distance;
  if (target < 0 || target >= (int64_t)InvalidSetFilePointer) {
    Fail(ErrorNegativeSeek);
    return InvalidSetFilePointer;
  }
  if (lseek(fd, target, SEEK_SET) < 0) {
    FailErrno();
    return InvalidSetFilePointer;
  }
  return (uint32_t)target;
}

bool SetFileTime(Handle file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite) {
  (void)creation;  // the host keeps no creation time to set
  int fd = ToFd(file);
  if (fd < 0) return Fail(ErrorInvalidHandle);
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (lastAccess) times[0] = FromFileTime(*lastAccess);
  if (lastWrite) times[1] = FromFileTime(*lastWrite);
  if (!lastAccess && !lastWrite) return true;
  return futimens(fd, times) == 0 || FailErrno();
}

bool CloseHandle(Handle handle) {
  int fd = ToFd(handle);
  if (fd < 0) return Fail(ErrorInvalidHandle);
  return close(fd) == 0 || FailErrno();
}

bool DeleteFile(const char* name) {
  HostName path(name);
  if (!path.Ok()) return false;
  struct stat st;
  if (lstat(path.Get(), &st) != 0) return FailErrno();
  if (S_ISDIR(st.st_mode)) return Fail(ErrorAccessDenied);
  if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return Fail(ErrorAccessDenied);  // read-only
  return unlink(path.Get()) == 0 || FailErrno();
}

namespace {
// The mode that attributes give an entry of mode current.
mode_t ModeForAttributes(mode_t current, uint32_t attributes) {
  mode_t mode = current & 07777;
  if (attributes & AttributeUnixExtension) {
    mode = (mode_t)((attributes >> 16) & 07777);
  } else if (!(attributes & AttributeReadOnly)) {
    mode |= S_IWUSR;
    if (S_ISDIR(current)) mode |= S_IRWXU;
  }
  // Windows keeps read-only directories open to new and removed entries,
  // so the attribute takes no write bits from a directory.
  if ((attributes & AttributeReadOnly) && !S_ISDIR(current)) mode &= (mode_t)~0222;
  return mode;
}
}  // namespace

bool SetFileAttributes(const char* name, uint32_t attributes) {
  HostName path(name);
  if (!path.Ok()) return false;
  struct stat st;
  if (lstat(path.Get(), &st) != 0) return FailErrno();
  if (S_ISLNK(st.st_mode)) return true;  // a link has no mode; its target is not touched
  return chmod(path.Get(), ModeForAttributes(st.st_mode, attributes)) == 0 || FailErrno();
}

bool SetFileTimeAndAttributes(Handle file, const FileTime* lastWrite, uint32_t attributes) {
  if (!SetFileTime(file, 0, 0, lastWrite)) return false;
  int fd = ToFd(file);
  // A file open for writing is no directory, and a stored mode replaces
  // the one it has: only attributes without one need the current mode.
  struct stat st;
  st.st_mode = S_IFREG;
  if (!(attributes & AttributeUnixExtension) && fstat(fd, &st) != 0) return FailErrno();
  return fchmod(fd, ModeForAttributes(st.st_mode, attributes)) == 0 || FailErrno();
}

// ---- Directories ----

bool CreateDirectory(const char* name) {
  HostName path(name);
  return path.Ok() && (mkdir(path.Get(), 0777) == 0 || FailErrno());
}

bool IsNewDirectoryAttributes(uint32_t) { return false; }

bool CreatePrivateDirectory(const char* name) {
  HostName path(name);
  // mkdir fails on any existing name, a dangling link included.
  return path.Ok() && (mkdir(path.Get(), 0700) == 0 || FailErrno());
}

bool RemoveDirectory(const char* name) {
  HostName path(name);
  return path.Ok() && (rmdir(path.Get()) == 0 || FailErrno());
}

bool RemoveLink(const char* name) {
  HostName path(name);
  if (!path.Ok()) return false;
  struct stat st;
  if (lstat(path.Get(), &st) != 0) return FailErrno();
  if (!S_ISLNK(st.st_mode)) return Fail(ErrorInvalidParameter);
  return unlink(path.Get()) == 0 || FailErrno();
}

uint32_t GetCurrentDirectory(uint32_t size, char* buffer) {
  if (size == 0 || !getcwd(buffer, size)) {
    FailErrno();
    return 0;
  }
  return (uint32_t)strlen(buffer);
}

bool SetCurrentDirectory(const char* name) {
  HostName path(name);
  return path.Ok() && (chdir(path.Get()) == 0 || FailErrno());
}

uint32_t GetLastError() { return lastError; }

Handle FindFirstFile(const char* pattern, FindData* entry) {
  HostName path(pattern);
  if (!path.Ok()) return InvalidHandle;
  const char* full = path.Get();
  const char* slash = strrchr(full, '/');
  const char* last = slash ? slash + 1 : full;
  if (*last == 0) {
    Fail(ErrorFileNotFound);
    return InvalidHandle;
  }
  if (!strpbrk(last, "*?")) {
    // A plain path names one entry.
    if (!FillFindData(full, last, entry)) return InvalidHandle;
    FindRecord* single = static_cast<FindRecord*>(calloc(1, sizeof(FindRecord)));
    if (!single) {
      Fail(ErrorNotEnoughMemory);
      return InvalidHandle;
    }
    return (Handle)single;
  }
  FindRecord* record = static_cast<FindRecord*>(calloc(1, sizeof(FindRecord)));
  if (!record) {
    Fail(ErrorNotEnoughMemory);
    return InvalidHandle;
  }
  size_t dirLength = (size_t)(last - full);
  record->directory = static_cast<char*>(malloc(dirLength + 3));
  record->pattern = strdup(last);
  if (!record->directory || !record->pattern) {
    FreeFindRecord(record);
    Fail(ErrorNotEnoughMemory);
    return InvalidHandle;
  }
  if (dirLength) {
    memcpy(record->directory, full, dirLength);
    record->directory[dirLength] = 0;
  } else {
    strcpy(record->directory, "./");
  }
  record->dir = opendir(record->directory);
  if (!record->dir) {
    FailErrno();
    FreeFindRecord(record);
    return InvalidHandle;
  }
  if (!NextMatch(record, entry)) {
    FreeFindRecord(record);
    lastError = ErrorFileNotFound;
    return InvalidHandle;
  }
  return (Handle)record;
}

bool FindNextFile(Handle find, FindData* entry) {
  if (find == InvalidHandle || find == 0) return Fail(ErrorInvalidHandle);
  FindRecord* record = reinterpret_cast<FindRecord*>(find);
  if (!record->dir) return Fail(ErrorNoMoreFiles);
  return NextMatch(record, entry);
}

bool FindClose(Handle find) {
  if (find == InvalidHandle || find == 0) return Fail(ErrorInvalidHandle);
  FreeFindRecord(reinterpret_cast<FindRecord*>(find));
  return true;
}

// ---- Temporary names and paths ----

uint32_t GetTempPath(uint32_t size, char* buffer) {
  const char* base = getenv("TMPDIR");
  // Only an absolute directory serves: the run changes its current
  // directory while it uses the path.
  if (!base || base[0] != '/') base = "/tmp";
  size_t n = strlen(base);
  while (n > 1 && base[n - 1] == '/') n--;
  if (n == 1) n = 0;  // the root: "/" becomes the lone separator below
  if (n + 2 > size) {
    Fail(ErrorFilenameTooLong);
    return 0;
  }
  memcpy(buffer, base, n);
  buffer[n] = '\\';
  buffer[n + 1] = 0;
  return (uint32_t)(n + 1);
}

uint32_t GetWindowsDirectory(char* buffer, uint32_t size) {
  const char fallback[] = "/tmp";
  if (size < sizeof(fallback)) return 0;
  memcpy(buffer, fallback, sizeof(fallback));
  return sizeof(fallback) - 1;
}

uint32_t Random32() {
  uint32_t value;
  if (getrandom(&value, sizeof(value), 0) == (ssize_t)sizeof(value)) return value;
  static uint32_t counter = 0;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  value = (uint32_t)now.tv_nsec ^ ((uint32_t)now.tv_sec << 12) ^ ((uint32_t)getpid() << 20) ^ (++counter * 0x9E3779B9u);
  value ^= value >> 16;
  value *= 0x85EBCA6Bu;
  value ^= value >> 13;
  return value;
}

// ---- The process ----

uint32_t GetModuleFileName(char* buffer, uint32_t size) {
  if (size == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buffer, size);
  if (n <= 0 || (size_t)n >= size) {
    buffer[0] = 0;
    Fail(ErrorFilenameTooLong);
    return 0;
  }
  buffer[n] = 0;
  return (uint32_t)n;
}

uintptr_t GetModuleHandle() { return 0; }

namespace {

char* commandLineCache = 0;

}  // namespace

const char* GetCommandLine() {
  if (commandLineCache) return commandLineCache;
  // The arguments as the kernel holds them, NUL-separated.
  int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  char* raw = 0;
  size_t rawSize = 0, rawCapacity = 0;
  if (fd >= 0) {
    for (;;) {
      if (rawSize == rawCapacity) {
        size_t grown = rawCapacity ? 2 * rawCapacity : 4096;
        char* next = static_cast<char*>(realloc(raw, grown + 1));
        if (!next) break;
        raw = next;
        rawCapacity = grown;
      }
      ssize_t n = ::read(fd, raw + rawSize, rawCapacity - rawSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      rawSize += (size_t)n;
    }
    close(fd);
  }
  if (raw) raw[rawSize] = 0;
  // Two passes over the arguments: measure, then write.
  for (int pass = 0; pass < 2; pass++) {
    char* out = pass ? commandLineCache : 0;
    size_t n = 0;
    size_t at = 0;
    for (int index = 0; raw && at < rawSize; index++) {
      const char* arg = raw + at;
      if (index) {
        if (out) out[n] = ' ';
        n++;
      }
      n += index ? QuoteArgument(arg, out ? out + n : 0) : QuoteProgramName(arg, out ? out + n : 0);
      at += strlen(arg) + 1;
    }
    if (pass == 0) {
      commandLineCache = static_cast<char*>(malloc(n + 1));
      if (!commandLineCache) {
        free(raw);
        return "";
      }
    } else {
      commandLineCache[n] = 0;
    }
  }
  free(raw);
  return commandLineCache;
}

// ---- Child processes ----

namespace {

// The process's environment with PWD set to the current directory; null
// when it cannot be made (the child then gets the environment unchanged).
char** ChildEnvironment() {
  char* directory = getcwd(0, 0);
  if (!directory) return 0;
  size_t count = 0;
  while (environ[count]) count++;
  char** environment = static_cast<char**>(malloc((count + 2) * sizeof(char*)));
  size_t length = strlen(directory);
  char* pwd = static_cast<char*>(malloc(length + 5));
  if (!environment || !pwd) {
    free(environment);
    free(pwd);
    free(directory);
    return 0;
  }
  memcpy(pwd, "PWD=", 4);
  memcpy(pwd + 4, directory, length + 1);
  free(directory);
  size_t at = 0;
  environment[at++] = pwd;
  for (size_t i = 0; i < count; i++)
    if (strncmp(environ[i], "PWD=", 4) != 0) environment[at++] = environ[i];
  environment[at] = 0;
  return environment;
}

void FreeChildEnvironment(char** environment) {
  if (!environment) return;
  free(environment[0]);
  free(environment);
}

}  // namespace

// ---- Interruption ----

namespace {

volatile sig_atomic_t caughtSignal = 0;

const int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int InterruptSignalCount = sizeof(InterruptSignals) / sizeof(InterruptSignals[0]);
// Per signal: caught and not yet passed on to a child.
volatile sig_atomic_t toPassOn[InterruptSignalCount];

void NoteSignal(int signalNumber, siginfo_t* info, void*) {
  if (!caughtSignal) caughtSignal = signalNumber;
  // A signal from the terminal went to its whole foreground group, the
  // child included; any other is passed on.
  if (info && info->si_code == SI_KERNEL) return;
  for (int i = 0; i < InterruptSignalCount; i++)
    if (InterruptSignals[i] == signalNumber) toPassOn[i] = 1;
}

void PassOnInterrupts(pid_t child) {
  for (int i = 0; i < InterruptSignalCount; i++) {
    if (!toPassOn[i]) continue;
    toPassOn[i] = 0;
    kill(child, InterruptSignals[i]);
  }
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = NoteSignal;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : InterruptSignals) sigaddset(&action.sa_mask, signalNumber);
  for (int signalNumber : InterruptSignals) sigaction(signalNumber, &action, 0);
}

uint32_t CaughtInterrupt() { return (uint32_t)caughtSignal; }

bool RunProcessAndWait(const char* applicationName, char* commandLine, uint32_t* exitCode) {
#ifdef LV_TEST_SEAMS
  if (seam::RefuseFirstStart()) return Fail(ErrorElevationRequired);
#endif
  HostName path(applicationName);
  if (!path.Ok()) return false;
  struct stat st;
  if (stat(path.Get(), &st) != 0) return FailErrno();
  if (!S_ISREG(st.st_mode)) return Fail(ErrorAccessDenied);
  // Files unpacked from an archive made on Windows carry no modes.
  if (!(st.st_mode & S_IXUSR) && chmod(path.Get(), (st.st_mode & 07777) | S_IXUSR) != 0) return FailErrno();
  char** argv = SplitCommandLine(commandLine);
  if (!argv) return Fail(ErrorNotEnoughMemory);
  // The child is a POSIX program: its own name with the host's slashes,
  // and PWD naming the directory it starts in rather than the one the
  // stub was started in.
  for (char* c = argv[0]; *c; c++)
    if (*c == '\\') *c = '/';
  char** environment = ChildEnvironment();
  pid_t child;
  int error = posix_spawn(&child, path.Get(), 0, 0, argv, environment ? environment : environ);
  FreeChildEnvironment(environment);
  free(argv[0]);
  free(argv);
  if (error != 0) {
    errno = error;
    return FailErrno();
  }
  // Polled, so that a signal caught at any moment of the wait is passed on
  // to the child at once; the wait goes on until the child has ended.
  int status = 0;
  for (;;) {
    PassOnInterrupts(child);
    pid_t ended = waitpid(child, &status, WNOHANG);
    if (ended == child || (ended < 0 && errno != EINTR)) break;
    Sleep(10);
  }
  if (exitCode)
    *exitCode = WIFEXITED(status)     ? (uint32_t)WEXITSTATUS(status)
                : WIFSIGNALED(status) ? 128u + (uint32_t)WTERMSIG(status)
                                      : 0;
  return true;
}

bool RunElevatedAndWait(const char* applicationName, const char* parameters, const char* directory,
                        uint32_t* exitCode) {
#ifdef LV_TEST_SEAMS
  if (seam::Active("declined")) return Fail(ErrorCancelled);
#endif
  // The program's name in quotes, then the parameters, as the shell
  // gives them to the program it starts.
  size_t nameLength = strlen(applicationName), parametersLength = strlen(parameters);
  char* commandLine = (char*)malloc(nameLength + parametersLength + 4);
  if (!commandLine) return Fail(ErrorNotEnoughMemory);
  commandLine[0] = '"';
  memcpy(commandLine + 1, applicationName, nameLength);
  memcpy(commandLine + 1 + nameLength, "\" ", 2);
  memcpy(commandLine + 3 + nameLength, parameters, parametersLength + 1);
  char saved[MaxPath];
  bool moved = GetCurrentDirectory(MaxPath, saved) != 0 && SetCurrentDirectory(directory);
  bool started = RunProcessAndWait(applicationName, commandLine, exitCode);
  uint32_t error = lastError;
  if (moved) SetCurrentDirectory(saved);
  free(commandLine);
  lastError = error;
  return started;
}

uint32_t GetSystemDirectory(char* buffer, uint32_t size) {
  if (size) buffer[0] = 0;
  return 0;
}

void ExitProcess(uint32_t code) { _exit((int)code); }

void Sleep(uint32_t milliseconds) {
  struct timespec wait = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// ---- User interface ----

#ifdef LV_TEST_SEAMS
const char* seam::Setting() { return getenv("LV_SEAM"); }
#endif

namespace {

// Set for a quiet run.
bool interfaceHidden = false;

}  // namespace

void HideUserInterface() { interfaceHidden = true; }

// A terminal or a pipe always counts as a desktop here; only a quiet run
// and the test seam take it away.
bool InteractiveDesktop() {
  if (interfaceHidden) return false;
#ifdef LV_TEST_SEAMS
  if (seam::Active("unattended")) return false;
#endif
  return true;
}

void ShowMessage(uintptr_t ownerWindow, const char* text, const char* caption, uint32_t flags) {
  (void)ownerWindow;
  (void)flags;
  if (!InteractiveDesktop()) return;
  // Every message ends the run: the bar leaves the line for good.
  if (progressActive) WriteAll(2, "\r\033[K", 4);
  progressActive = false;
  WriteAll(2, caption, strlen(caption));
  WriteAll(2, ": ", 2);
  WriteAll(2, text, strlen(text));
  WriteAll(2, "\n", 1);
}

uintptr_t ProgressCreate(uintptr_t instance) {
  (void)instance;
  progressActive = InteractiveDesktop() && isatty(2) == 1;
  progressRange = 0;
  progressPosition = 0;
  if (progressActive) DrawProgress();
  return 0;
}

void ProgressSetRange(uint32_t upperBound) {
  progressRange = upperBound;
  if (progressActive) DrawProgress();
}

void ProgressSetPosition(uint32_t position) {
  progressPosition = position;
  if (progressActive) DrawProgress();
}

void ProgressDestroy() {
  if (progressActive) WriteAll(2, "\r\033[K", 4);
  progressActive = false;
}

void ProgressUnregisterClass(uintptr_t instance) { (void)instance; }

}  // namespace plat
