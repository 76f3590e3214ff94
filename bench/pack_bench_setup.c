/* The setup.exe of the packing benchmark, for Windows (run under Wine).
 *
 * The benchmark measures the time from starting an installer to its
 * setup.exe running, so this program does nothing but write the moment it
 * started, as a FILETIME (100 ns since 1601, UTC, the clock the host's
 * "date" reads too), to the file that LV_BENCH_STAMP names, and exit. A GUI
 * program, as setup programs are, so that Wine starts no console host. */
#include <windows.h>
#include <stdio.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("LV_BENCH_STAMP", path, sizeof path);
  if (n == 0 || n >= sizeof path) return 1;
  FILE* out = fopen(path, "w");
  if (!out) return 1;
  fprintf(out, "%llu\n", ((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime);
  fclose(out);
  return 0;
}
