/* Keeps Wine's desktop process running while a benchmark runs.
 *
 * The first window of a Wine session starts the desktop process (explorer
 * /desktop), which takes about half a second and quits again soon after
 * its last client has gone. On Windows the desktop is always there, so a
 * benchmark that starts installers one after another under Wine would
 * otherwise time that start-up into every run that opens a window. This
 * program opens one invisible window and sleeps until the wine server
 * ends it. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)previous;
  (void)commandLine;
  (void)show;
  CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, 0, 0, instance, 0);
  Sleep(INFINITE);
  return 0;
}
