/* The bundled example's setup.exe for Windows: says what it found.
 *
 * An installer built from examples/hello starts this program from its
 * temporary directory with the installer's own arguments. It reports its
 * command line, its current directory and every entry below it (with
 * sizes), on standard output when it has one (as under Wine started from a
 * terminal) and in a message box (shown where there is a desktop). A GUI
 * program, as setup programs are.
 *
 * Build: i686-w64-mingw32-gcc -Os -s -mwindows -o setup.exe setup.c */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static char report[16384];
static size_t used;

static void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(report + used, sizeof report - used, format, args);
  va_end(args);
  if (n > 0) used += (size_t)n < sizeof report - used ? (size_t)n : sizeof report - used - 1;
}

static void List(const char* directory, const char* relative, int depth) {
  char pattern[MAX_PATH];
  snprintf(pattern, sizeof pattern, "%s\\*", directory);
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!strcmp(entry.cFileName, ".") || !strcmp(entry.cFileName, "..")) continue;
    char path[MAX_PATH], name[MAX_PATH];
    snprintf(path, sizeof path, "%s\\%s", directory, entry.cFileName);
    snprintf(name, sizeof name, "%s%s%s", relative, *relative ? "\\" : "", entry.cFileName);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Say("  %-40s <dir>\n", name);
      if (depth < 8) List(path, name, depth + 1);
    } else {
      Say("  %-40s %lu bytes\n", name, (unsigned long)entry.nFileSizeLow);
    }
  } while (FindNextFileA(find, &entry));
  FindClose(find);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  char directory[MAX_PATH];
  GetCurrentDirectoryA(sizeof directory, directory);
  Say("Hello from setup.exe!\n");
  Say("Command line: %s\n", GetCommandLineA());
  Say("Arguments: [%s]\n", commandLine);
  Say("Current directory: %s\n", directory);
  Say("It holds:\n");
  List(directory, "", 0);

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written;
  if (out && out != INVALID_HANDLE_VALUE) WriteFile(out, report, (DWORD)used, &written, NULL);
  MessageBoxA(NULL, report, "lvsfx example", MB_OK | MB_ICONINFORMATION);
  return 0;
}
