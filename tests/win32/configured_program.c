/* The program of the installer-configuration test (Windows, under Wine),
   in two roles:
     configured_program ARGUMENT...
       the installer's setup.exe or --run program: appends its command
       line, its arguments one per [] and its current directory to the
       file named by LV_RECORD, and exits with N when an argument is
       code=N
     configured_program --launch RESULT PROGRAM [ARGUMENT]...
       starts PROGRAM with the rest of its own command line, waits, and
       writes PROGRAM's whole exit code to the file RESULT (Wine hands a
       Linux shell only its low 8 bits) */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The command line behind the first n arguments, as Windows splits them. */
static const char* Behind(const char* line, int n) {
  for (int i = 0; i < n; i++) {
    int quoted = 0;
    while (*line == ' ' || *line == '\t') line++;
    for (; *line && (quoted || (*line != ' ' && *line != '\t')); line++)
      if (*line == '"') quoted = !quoted;
  }
  while (*line == ' ' || *line == '\t') line++;
  return line;
}

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "--launch") == 0) {
    static char line[32768];
    snprintf(line, sizeof line, "\"%s\" %s", argv[3], Behind(GetCommandLineA(), 4));
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    DWORD code = 0xFFFFFFFF;
    if (CreateProcessA(argv[3], line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      GetExitCodeProcess(process.hProcess, &code);
    }
    FILE* out = fopen(argv[2], "w");
    if (!out) return 3;
    fprintf(out, "%lu\n", (unsigned long)code);
    fclose(out);
    return 0;
  }
  const char* record = getenv("LV_RECORD");
  int code = 0;
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "code=", 5) == 0) code = atoi(argv[i] + 5);
  char directory[MAX_PATH];
  FILE* out = record ? fopen(record, "a") : NULL;
  if (out && GetCurrentDirectoryA(MAX_PATH, directory)) {
    fprintf(out, "line=%s\nargs=", GetCommandLineA());
    for (int i = 1; i < argc; i++) fprintf(out, "[%s]", argv[i]);
    fprintf(out, "\ndir=%s\n", directory);
  }
  if (out) fclose(out);
  return code;
}
