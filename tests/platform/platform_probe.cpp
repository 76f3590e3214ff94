// Child process of platform_posix_test.cpp. LV_PROBE chooses what it does:
//   cmdline  print plat::GetCommandLine()
//   relay    start itself again through plat::RunProcessAndWait with its
//            own GetCommandLine() and LV_PROBE=argv
//   argv     print each argument after the program name as <length>:<bytes>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

int main(int argc, char** argv) {
  const char* mode = getenv("LV_PROBE");
  if (!mode) return 99;
  if (strcmp(mode, "cmdline") == 0) {
    fputs(plat::GetCommandLine(), stdout);
    return 0;
  }
  if (strcmp(mode, "argv") == 0) {
    for (int i = 1; i < argc; i++) printf("%zu:%s", strlen(argv[i]), argv[i]);
    return 0;
  }
  if (strcmp(mode, "relay") == 0) {
    char self[plat::MaxPath];
    if (!plat::GetModuleFileName(self, sizeof(self))) return 98;
    setenv("LV_PROBE", "argv", 1);
    char* line = strdup(plat::GetCommandLine());
    fflush(stdout);
    return plat::RunProcessAndWait(self, line) ? 0 : 97;
  }
  return 99;
}
