/* unpack_floor: the least an installer's unpacking can cost on a platform.
 *
 * It makes the tree that an installer makes (the same directories and
 * files, with the same sizes, contents, last-write times and attributes,
 * in the installer's order) with the fewest calls the platform needs, and
 * then starts setup.exe from it and waits, as the stub does: a directory
 * is made once (one call, its mode given with it), a file takes one call
 * that creates it with its attributes, one write, one call for its time
 * and one to close it. Nothing is decoded: the contents come from one data
 * file read at the start, so the time from the process's start to
 * setup.exe running is the file system's own cost of the tree, beside
 * which bench/unpack_floor.sh times the stub.
 *
 * One source for both platforms: a Win32 GUI program (run under Wine; the
 * wide calls, as the stub makes them) and a native one (POSIX calls). The
 * environment names the inputs, so that the Win32 build needs nothing to
 * split a command line:
 *   LV_FLOOR_PLAN  the tree, one line an entry, in the installer's order
 *                  (written by unpack_floor.sh from lvpack list --json):
 *                    d ATTRIBUTES PATH               make a directory
 *                    f ATTRIBUTES SIZE FILETIME PATH make a file
 *                  ATTRIBUTES as the archive holds them (Windows attributes,
 *                  a POSIX mode in the high 16 bits when bit 0x8000 is
 *                  set), FILETIME in 100 ns units since 1601, PATH relative
 *                  with slashes, UTF-8; every directory precedes what it
 *                  holds;
 *   LV_FLOOR_DATA  the files' contents, one after the other in plan order;
 *   LV_FLOOR_NAME  the directory to make in the temporary directory (Win32:
 *                  the user's, natively TMPDIR or /tmp), which must not
 *                  exist; setup.exe is started from it.
 * Exit code 0 after setup.exe ran, 1 on any fault (nothing is cleaned up:
 * the script removes the directory). */
#ifdef _WIN32
#include <windows.h>
#else
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif
#include <stddef.h>
#include <stdint.h>

/* ---- Plan lines: the same on both platforms ---- */

typedef struct {
  const char* at;
  const char* end;
} Cursor;

static uint64_t Number(Cursor* c) {
  uint64_t value = 0;
  while (c->at < c->end && *c->at >= '0' && *c->at <= '9') value = value * 10 + (uint64_t)(*c->at++ - '0');
  if (c->at < c->end && *c->at == ' ') c->at++;
  return value;
}

/* The rest of the line; the cursor moves behind it. */
static const char* Rest(Cursor* c, size_t* length) {
  const char* start = c->at;
  while (c->at < c->end && *c->at != '\n') c->at++;
  *length = (size_t)(c->at - start);
  if (c->at < c->end) c->at++;
  return start;
}

#ifdef _WIN32

static void* ReadWhole(const WCHAR* name, DWORD* size) {
  HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  *size = GetFileSize(file, 0);
  void* data = VirtualAlloc(0, *size + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  DWORD got = 0;
  BOOL ok = data && ReadFile(file, data, *size, &got, 0) && got == *size;
  CloseHandle(file);
  return ok ? data : 0;
}

static WCHAR* Variable(const WCHAR* name) {
  static WCHAR values[3][MAX_PATH];
  static int next = 0;
  WCHAR* value = values[next++ % 3];
  DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n && n < MAX_PATH ? value : 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  WCHAR* planName = Variable(L"LV_FLOOR_PLAN");
  WCHAR* dataName = Variable(L"LV_FLOOR_DATA");
  WCHAR* name = Variable(L"LV_FLOOR_NAME");
  if (!planName || !dataName || !name) return 1;
  DWORD planSize = 0, dataSize = 0;
  const char* plan = (const char*)ReadWhole(planName, &planSize);
  const uint8_t* data = (const uint8_t*)ReadWhole(dataName, &dataSize);
  if (!plan || !data) return 1;

  /* The full path of an entry: the directory's path, then the entry's. */
  static WCHAR path[32768];
  DWORD base = GetTempPathW(MAX_PATH, path);
  if (base == 0 || base >= MAX_PATH) return 1;
  for (WCHAR* n = name; *n; n++) path[base++] = *n;
  path[base] = 0;
  if (!CreateDirectoryW(path, 0)) return 1;
  path[base++] = L'\\';

  Cursor c = {plan, plan + planSize};
  DWORD dataAt = 0;
  while (c.at < c.end) {
    char kind = *c.at;
    c.at += 2;
    DWORD attributes = (DWORD)Number(&c) & 0x7FFF;
    uint64_t size = 0, time = 0;
    if (kind == 'f') {
      size = Number(&c);
      time = Number(&c);
    }
    size_t length;
    const char* relative = Rest(&c, &length);
    int units = MultiByteToWideChar(CP_UTF8, 0, relative, (int)length, path + base, 32000 - (int)base);
    if (units <= 0) return 1;
    for (int i = 0; i < units; i++)
      if (path[base + i] == L'/') path[base + i] = L'\\';
    path[base + units] = 0;
    if (kind == 'd') {
      if (!CreateDirectoryW(path, 0)) return 1;
      /* A directory is made plain; other attributes take a call. */
      if ((attributes & ~FILE_ATTRIBUTE_DIRECTORY) != 0 && !SetFileAttributesW(path, attributes)) return 1;
      continue;
    }
    DWORD fileAttributes = attributes & ~FILE_ATTRIBUTE_DIRECTORY;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_NEW,
                              fileAttributes ? fileAttributes : FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    if (size != 0 &&
        (dataAt + size > dataSize || !WriteFile(file, data + dataAt, (DWORD)size, &written, 0) || written != size))
      return 1;
    dataAt += (DWORD)size;
    FILETIME lastWrite = {(DWORD)time, (DWORD)(time >> 32)};
    if (!SetFileTime(file, 0, 0, &lastWrite) || !CloseHandle(file)) return 1;
  }

  /* setup.exe from the new directory, as the stub starts it. */
  static WCHAR setup[MAX_PATH + 16];
  path[base - 1] = 0;
  DWORD i = 0;
  for (; path[i]; i++) setup[i] = path[i];
  const WCHAR tail[] = L"\\setup.exe";
  for (DWORD t = 0; t < sizeof tail / sizeof tail[0]; t++) setup[i + t] = tail[t];
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  static WCHAR line[] = L"setup.exe";
  if (!CreateProcessW(setup, line, 0, 0, FALSE, 0, 0, path, &startup, &process)) return 1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  return 0;
}

#else

extern char** environ;

static void* ReadWhole(const char* name, size_t* size) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  *size = (size_t)st.st_size;
  char* data = malloc(*size + 1);
  size_t got = 0;
  while (data && got < *size) {
    ssize_t n = read(fd, data + got, *size - got);
    if (n <= 0) return 0;
    got += (size_t)n;
  }
  close(fd);
  return data;
}

/* The mode an entry gets: the archive's POSIX mode where it holds one,
 * else what its read-only attribute says. */
static mode_t ModeOf(uint32_t attributes, int directory) {
  if (attributes & 0x8000) return (mode_t)((attributes >> 16) & 07777);
  if (directory) return 0755;
  return (attributes & 1) ? 0444 : 0644;
}

int main(void) {
  const char* planName = getenv("LV_FLOOR_PLAN");
  const char* dataName = getenv("LV_FLOOR_DATA");
  const char* name = getenv("LV_FLOOR_NAME");
  const char* temp = getenv("TMPDIR");
  if (!temp || !*temp) temp = "/tmp";
  if (!planName || !dataName || !name) return 1;
  size_t planSize = 0, dataSize = 0;
  const char* plan = ReadWhole(planName, &planSize);
  const uint8_t* data = ReadWhole(dataName, &dataSize);
  if (!plan || !data) return 1;

  static char path[65536];
  size_t base = strlen(temp) + 1 + strlen(name);
  if (base + 2 > sizeof path) return 1;
  strcpy(path, temp);
  strcat(path, "/");
  strcat(path, name);
  if (mkdir(path, 0700) != 0) return 1;
  path[base++] = '/';

  /* The umask would take bits from the stored modes. */
  umask(0);
  Cursor c = {plan, plan + planSize};
  size_t dataAt = 0;
  while (c.at < c.end) {
    char kind = *c.at;
    c.at += 2;
    uint32_t attributes = (uint32_t)Number(&c);
    uint64_t size = 0, time = 0;
    if (kind == 'f') {
      size = Number(&c);
      time = Number(&c);
    }
    size_t length;
    const char* relative = Rest(&c, &length);
    if (base + length + 1 > sizeof path) return 1;
    memcpy(path + base, relative, length);
    path[base + length] = 0;
    if (kind == 'd') {
      if (mkdir(path, ModeOf(attributes, 1)) != 0) return 1;
      continue;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ModeOf(attributes, 0));
    if (fd < 0) return 1;
    if (size != 0 && (dataAt + size > dataSize || write(fd, data + dataAt, (size_t)size) != (ssize_t)size)) return 1;
    dataAt += (size_t)size;
    const int64_t epoch = 11644473600LL; /* seconds from 1601 to 1970 */
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)((int64_t)(time / 10000000u) - epoch);
    times[1].tv_nsec = (long)(time % 10000000u) * 100;
    if (futimens(fd, times) != 0 || close(fd) != 0) return 1;
  }

  /* setup.exe from the new directory, as the stub starts it. */
  path[base - 1] = 0;
  if (chdir(path) != 0) return 1;
  char* argv[] = {"setup.exe", 0};
  pid_t child;
  if (posix_spawn(&child, "./setup.exe", 0, 0, argv, environ) != 0) return 1;
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

#endif
