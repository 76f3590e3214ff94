/* Starts a program with an exact command line (Windows, run under Wine).
 *
 * The end-to-end tests use it to give the stub command lines that a shell
 * would not produce: LV_LAUNCH_PROGRAM names the program and
 * LV_LAUNCH_COMMAND_LINE is passed to CreateProcessA unchanged. Exits with
 * the program's exit code, or 200 when it cannot be started. When
 * LV_LAUNCH_TEMP is set, the program gets it as TMP and TEMP (Wine takes
 * neither from the host's environment). */
#include <windows.h>

int main(void) {
  char program[MAX_PATH];
  static char commandLine[32768];
  if (!GetEnvironmentVariableA("LV_LAUNCH_PROGRAM", program, sizeof program)) return 201;
  if (!GetEnvironmentVariableA("LV_LAUNCH_COMMAND_LINE", commandLine, sizeof commandLine)) commandLine[0] = 0;
  static WCHAR temp[32768];
  if (GetEnvironmentVariableW(L"LV_LAUNCH_TEMP", temp, 32768)) {
    SetEnvironmentVariableW(L"TMP", temp);
    SetEnvironmentVariableW(L"TEMP", temp);
  }
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 200;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 200;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return (int)code;
}
