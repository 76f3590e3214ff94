/* Starts the program named by its first argument under Wine and prints
   the program's exit code, its peak working set and its peak private
   bytes (in KiB) once it has ended. Used by bench/stub_memory.sh.

   Wine answers GetProcessMemoryInfo for a running process only, so the
   counters are read every 20 ms until the process ends; they are peaks,
   so the last reading holds all but the final moments, when the stub
   waits for setup.exe. */
#include <windows.h>
#include <psapi.h>
#include <stdio.h>

int main(int argc, char** argv) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (argc < 2 || !CreateProcessA(argv[1], NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 200;
  SIZE_T workingSet = 0, privateBytes = 0;
  for (;;) {
    PROCESS_MEMORY_COUNTERS counters;
    ZeroMemory(&counters, sizeof counters);
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
      if (counters.PeakWorkingSetSize > workingSet) workingSet = counters.PeakWorkingSetSize;
      if (counters.PeakPagefileUsage > privateBytes) privateBytes = counters.PeakPagefileUsage;
    }
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  printf("%lu %lu %lu\n", (unsigned long)code, (unsigned long)(workingSet / 1024),
         (unsigned long)(privateBytes / 1024));
  return 0;
}
