/* The setup.exe of the end-to-end tests, for Windows (run under Wine), a
 * GUI program like the setup programs it stands for.
 *
 * Writes what it finds to the file that LV_PROBE_REPORT names (outside the
 * directory it runs in): its command line, its current directory, its own
 * path, and every entry below the current directory with its type,
 * attributes, size, CRC-32 and last-write time. Everything is found with
 * the wide calls and written in UTF-8, so that names show exactly as the
 * system holds them; paths of any length are walked in the \\?\ form.
 * Exits with code 7, which the stub must not pass on. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static unsigned long crcTable[256];

static void CrcInit(void) {
  for (unsigned long i = 0; i < 256; i++) {
    unsigned long r = i;
    for (int k = 0; k < 8; k++) r = (r >> 1) ^ (0xEDB88320ul & (0ul - (r & 1)));
    crcTable[i] = r;
  }
}

static unsigned long FileCrc(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0xFFFFFFFFul;
  unsigned long crc = 0xFFFFFFFFul;
  static unsigned char buffer[65536];
  DWORD got;
  while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0)
    for (DWORD i = 0; i < got; i++) crc = crcTable[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  CloseHandle(file);
  return ~crc & 0xFFFFFFFFul;
}

/* UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD. */
static void PutUtf8(FILE* out, const wchar_t* text) {
  for (; *text; text++) {
    unsigned long c = *text;
    if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
      text++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      fputc((int)c, out);
    } else if (c < 0x800) {
      fputc((int)(0xC0 | (c >> 6)), out), fputc((int)(0x80 | (c & 0x3F)), out);
    } else if (c < 0x10000) {
      fputc((int)(0xE0 | (c >> 12)), out), fputc((int)(0x80 | ((c >> 6) & 0x3F)), out);
      fputc((int)(0x80 | (c & 0x3F)), out);
    } else {
      fputc((int)(0xF0 | (c >> 18)), out), fputc((int)(0x80 | ((c >> 12) & 0x3F)), out);
      fputc((int)(0x80 | ((c >> 6) & 0x3F)), out), fputc((int)(0x80 | (c & 0x3F)), out);
    }
  }
}

/* directory: the \\?\ form of a directory; relative: its path below the
   current directory. */
static void Walk(FILE* report, const wchar_t* directory, const wchar_t* relative) {
  size_t directoryLength = wcslen(directory), relativeLength = wcslen(relative);
  wchar_t* pattern = malloc((directoryLength + 3) * sizeof(wchar_t));
  swprintf(pattern, directoryLength + 3, L"%ls\\*", directory);
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern, &entry);
  free(pattern);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!wcscmp(entry.cFileName, L".") || !wcscmp(entry.cFileName, L"..")) continue;
    size_t nameLength = wcslen(entry.cFileName);
    wchar_t* path = malloc((directoryLength + nameLength + 2) * sizeof(wchar_t));
    wchar_t* name = malloc((relativeLength + nameLength + 2) * sizeof(wchar_t));
    swprintf(path, directoryLength + nameLength + 2, L"%ls\\%ls", directory, entry.cFileName);
    swprintf(name, relativeLength + nameLength + 2, L"%ls%ls%ls", relative, *relative ? L"\\" : L"", entry.cFileName);
    int isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    unsigned long long size = ((unsigned long long)entry.nFileSizeHigh << 32) | entry.nFileSizeLow;
    unsigned long long time =
        ((unsigned long long)entry.ftLastWriteTime.dwHighDateTime << 32) | entry.ftLastWriteTime.dwLowDateTime;
    fprintf(report, "entry %c %lx %llu %08lx %llu ", isDirectory ? 'd' : 'f', entry.dwFileAttributes, size,
            isDirectory ? 0ul : FileCrc(path), time);
    PutUtf8(report, name);
    fputc('\n', report);
    if (isDirectory) Walk(report, path, name);
    free(path);
    free(name);
  } while (FindNextFileW(find, &entry));
  FindClose(find);
}

int main(void) {
  CrcInit();
  wchar_t reportPath[MAX_PATH];
  if (!GetEnvironmentVariableW(L"LV_PROBE_REPORT", reportPath, MAX_PATH)) return 2;
  FILE* report = _wfopen(reportPath, L"wb");
  if (!report) return 3;
  wchar_t directory[MAX_PATH], self[MAX_PATH], walkRoot[MAX_PATH + 8];
  GetCurrentDirectoryW(MAX_PATH, directory);
  GetModuleFileNameW(NULL, self, MAX_PATH);
  fputs("cmdline ", report);
  PutUtf8(report, GetCommandLineW());
  fputs("\ncwd ", report);
  PutUtf8(report, directory);
  fputs("\nself ", report);
  PutUtf8(report, self);
  fputc('\n', report);
  swprintf(walkRoot, MAX_PATH + 8, L"\\\\?\\%ls", directory);
  Walk(report, walkRoot, L"");
  fprintf(report, "end\n");
  fclose(report);
  return 7;
}
