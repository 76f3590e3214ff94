/* A DLL to plant beside an installer: when anything loads it, it leaves a
   marker file next to itself (its own name with ".loaded" added), so a
   test can tell that the loader picked it up. It exports the one function
   the stub used to import from the common controls, so that an image that
   imports them the ordinary way still starts with it. */
#include <windows.h>

static void LeaveMark(HINSTANCE self) {
  char path[MAX_PATH + 8];
  DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  lstrcpyA(path + n, ".loaded");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, "loaded\r\n", 8, &written, 0);
    CloseHandle(file);
  }
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) LeaveMark(self);
  return TRUE;
}

__declspec(dllexport) void WINAPI InitCommonControls(void) {}
