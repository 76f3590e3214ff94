/* A console setup.exe for the Wine tests: writes its current directory to
   the file named by LV_CONSOLE_RECORD. Being a console program, it makes
   Wine start a console host beside it. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  char directory[MAX_PATH];
  const char* record = getenv("LV_CONSOLE_RECORD");
  FILE* out;
  if (!record || !GetCurrentDirectoryA(MAX_PATH, directory)) return 2;
  out = fopen(record, "w");
  if (!out) return 3;
  fputs(directory, out);
  fclose(out);
  return 0;
}
