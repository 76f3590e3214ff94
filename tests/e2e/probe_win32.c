/* The setup.exe of the end-to-end tests, for Windows (run under Wine), a
 * GUI program like the setup programs it stands for.
 *
 * Writes what it finds to the file that LV_PROBE_REPORT names (outside the
 * directory it runs in): its command line, its current directory, its own
 * path, and every entry below the current directory with its type,
 * attributes, size, CRC-32 and last-write time. Exits with code 7, which
 * the stub must not pass on. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static unsigned long crcTable[256];

static void CrcInit(void) {
  for (unsigned long i = 0; i < 256; i++) {
    unsigned long r = i;
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320ul & (0ul - (r & 1)));
    crcTable[i] = r;
  }
}

static unsigned long FileCrc(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0xFFFFFFFFul;
  unsigned long crc = 0xFFFFFFFFul;
  unsigned char buffer[65536];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0)
    for (DWORD i = 0; i < got; i++) crc = crcTable[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  CloseHandle(file);
  return ~crc & 0xFFFFFFFFul;
}

static void Walk(FILE* report, const char* directory, const char* relative) {
  char pattern[MAX_PATH * 2];
  snprintf(pattern, sizeof pattern, "%s\\*", directory);
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, "..")) continue;
    char path[MAX_PATH * 2], name[MAX_PATH * 2];
    snprintf(path, sizeof path, "%s\\%s", directory, entry.cFileName);
    snprintf(name, sizeof name, "%s%s%s", relative, *relative ? "\\" : "", entry.cFileName);
    int isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    unsigned long long size = ((unsigned long long)entry.nFileSizeHigh << 32) | entry.nFileSizeLow;
    unsigned long long time =
        ((unsigned long long)entry.ftLastWriteTime.dwHighDateTime << 32) | entry.ftLastWriteTime.dwLowDateTime;
    fprintf(report, "entry %c %lx %llu %08lx %llu %s\n", isDirectory ? 'd' : 'f', entry.dwFileAttributes, size,
            isDirectory ? 0ul : FileCrc(path), time, name);
    if (isDirectory) Walk(report, path, name);
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

int main(void) {
  CrcInit();
  /* Wide, so that a report beside an installer in a folder named outside
     the code page can be written. */
  wchar_t reportPath[MAX_PATH];
  if (!GetEnvironmentVariableW(L"LV_PROBE_REPORT", reportPath, MAX_PATH)) return 2;
  FILE* report = _wfopen(reportPath, L"wb");
  if (!report) return 3;
  char directory[MAX_PATH], self[MAX_PATH];
  GetCurrentDirectoryA(sizeof directory, directory);
  GetModuleFileNameA(NULL, self, sizeof self);
  fprintf(report, "cmdline %s\n", GetCommandLineA());
  fprintf(report, "cwd %s\n", directory);
  fprintf(report, "self %s\n", self);
  Walk(report, directory, "");
  fprintf(report, "end\n");
  fclose(report);
  return 7;
}
