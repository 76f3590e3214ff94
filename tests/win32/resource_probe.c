/* A setup.exe for the Wine tests of an installer's resources: reads the
   version information of the installer named by its last argument with
   GetFileVersionInfoA and VerQueryValueA, loads the installer's icon group
   and its best icon, and writes what it found, one KEY=VALUE a line, to
   the file named by LV_RESOURCE_RECORD. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The record lists the strings in this order, and the loop takes its bound from the array, so a
   key added here is looked up too. */
static const char* const Keys[] = {"ProductName",    "CompanyName",    "FileDescription", "FileVersion",
                                   "ProductVersion", "LegalCopyright", "LegalTrademarks", "OriginalFilename",
                                   "InternalName",   "Comments",       "PrivateBuild",    "SpecialBuild"};

int main(int argc, char** argv) {
  const char* record = getenv("LV_RESOURCE_RECORD");
  /* The installer is whatever comes last on the command line, so any arguments before it are
     ignored. Without arguments the program exits with 2 and writes no record. */
  const char* installer = argc > 1 ? argv[argc - 1] : 0;
  FILE* out;
  DWORD ignored, size;
  char* info;
  UINT length;
  VS_FIXEDFILEINFO* fixed;
  HMODULE module;
  HRSRC group;
  unsigned i;
  if (!record || !installer) return 2;
  out = fopen(record, "w");
  if (!out) return 3;
  fprintf(out, "ran=1\n");
  size = GetFileVersionInfoSizeA(installer, &ignored);
  /* A size of 0 means no readable version information. info then stays null and the version lines
     are skipped, but the icon part still runs. */
  info = size ? malloc(size) : 0;
  if (info && GetFileVersionInfoA(installer, 0, size, info)) {
    /* The root block holds the binary version numbers, each DWORD packing two parts: 0x00010002
       prints as 1.2. The pointers VerQueryValueA returns lie inside info, so they are not freed on
       their own. */
    if (VerQueryValueA(info, "\\", (void**)&fixed, &length) && length >= sizeof *fixed)
      fprintf(out, "FixedFileVersion=%lu.%lu.%lu.%lu\nFixedProductVersion=%lu.%lu.%lu.%lu\n",
              HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
              LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
              HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
    for (i = 0; i < sizeof Keys / sizeof Keys[0]; i++) {
      char query[80];
      char* value;
      /* 040904B0 is U.S. English (0409) with the Unicode code page 1200 (04B0); strings stored
         under another language are not found. The longest query is 41 characters, well within the
         buffer. */
      snprintf(query, sizeof query, "\\StringFileInfo\\040904B0\\%s", Keys[i]);
      if (VerQueryValueA(info, query, (void**)&value, &length) && length) fprintf(out, "%s=%s\n", Keys[i], value);
    }
  }
  /* Mapped as data, the installer can have its resources read without any of its code being run. */
  module = LoadLibraryExA(installer, 0, LOAD_LIBRARY_AS_DATAFILE);
  group = module ? FindResourceA(module, MAKEINTRESOURCEA(1), (LPCSTR)RT_GROUP_ICON) : 0;
  if (group) {
    BYTE* directory = (BYTE*)LockResource(LoadResource(module, group));
    /* This picks the group's image that best fits 32x32 and returns its RT_ICON identifier, or 0
       when there is none. */
    int id = directory ? LookupIconIdFromDirectoryEx(directory, TRUE, 32, 32, LR_DEFAULTCOLOR) : 0;
    HRSRC icon = id ? FindResourceA(module, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON) : 0;
    HICON handle = icon ? CreateIconFromResourceEx((BYTE*)LockResource(LoadResource(module, icon)),
                                                   SizeofResource(module, icon), TRUE, 0x00030000, 32, 32, 0)
                        : 0;
    /* Bytes 4 and 5 of the group directory hold its image count, low byte first: 3, 0 gives 3.
       Neither line is written when group 1 does not exist. */
    fprintf(out, "IconGroupImages=%u\nIconLoaded=%d\n", directory ? directory[4] | directory[5] << 8 : 0, handle != 0);
  }
  fclose(out);
  return 0;
}
