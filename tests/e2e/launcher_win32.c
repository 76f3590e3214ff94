/* Starts a program with an exact command line (Windows, run under Wine).
 *
 * The end-to-end tests use it to give the stub command lines that a shell
 * would not produce: LV_LAUNCH_PROGRAM names the program and
 * LV_LAUNCH_COMMAND_LINE is passed to CreateProcessW unchanged (both taken
 * with the wide calls, so that any text reaches the program). Exits with
 * the program's exit code, or 200 when it cannot be started. When
 * LV_LAUNCH_TEMP is set, the program gets it as TMP and TEMP (Wine takes
 * neither from the host's environment). */
#include <windows.h>

int main(void) {
  static WCHAR program[32768], commandLine[32768];
  if (!GetEnvironmentVariableW(L"LV_LAUNCH_PROGRAM", program, 32768)) return 201;
  if (!GetEnvironmentVariableW(L"LV_LAUNCH_COMMAND_LINE", commandLine, 32768)) commandLine[0] = 0;
  static WCHAR temp[32768];
  if (GetEnvironmentVariableW(L"LV_LAUNCH_TEMP", temp, 32768)) {
    SetEnvironmentVariableW(L"TMP", temp);
    SetEnvironmentVariableW(L"TEMP", temp);
  }
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessW(program, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 200;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 200;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return (int)code;
}
