// Under Wine (whose processes run elevated): the access list that the
// platform layer gives an elevated run's temporary directory, and the
// directory it makes with it. Wine keeps no access lists on its files, so
// the list is checked as the layer builds it, in its SDDL form: protected
// (nothing inherited from the parent), full access inherited by files and
// folders below for SYSTEM, the Administrators and the user who runs it,
// and nothing else. Built with the mingw compiler together with the
// platform layer's source; prints what it found and exits 0 when it holds.
#include "platform/platform_win32.cpp"

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: elevated_directory_check DIRECTORY\n");
    return 2;
  }
  HANDLE token = 0;
  HMODULE advapi = LoadLibraryA("advapi32.dll");
  plat::Elevation elevation = plat::ProcessElevation(advapi, &token);
  if (elevation != plat::Elevation::Yes) {
    printf("skipped: this process is not elevated\n");
    return 77;
  }
  bool failed = true;
  PSECURITY_DESCRIPTOR descriptor = plat::ElevatedDirectoryDescriptor(&failed);
  if (failed || !descriptor) {
    printf("FAIL: no access list for an elevated run\n");
    return 1;
  }
  char* text = 0;
  ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                       0);
  printf("access list: %s\n", text ? text : "(none)");
  union {
    TOKEN_USER user;
    char bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } tokenUser;
  DWORD size = 0;
  char* userSid = 0;
  GetTokenInformation(token, TokenUser, &tokenUser, sizeof tokenUser, &size);
  ConvertSidToStringSidA(tokenUser.user.User.Sid, &userSid);
  char expected[512];
  snprintf(expected, sizeof expected, "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;%s)", userSid);
  if (!text || strcmp(text, expected) != 0) {
    printf("FAIL: expected %s\n", expected);
    return 1;
  }
  if (!plat::CreatePrivateDirectory(argv[1])) {
    printf("FAIL: CreatePrivateDirectory(%s) failed with %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  bool again = plat::CreatePrivateDirectory(argv[1]);
  if (again || ::GetLastError() != ERROR_ALREADY_EXISTS) {
    printf("FAIL: an existing name must fail with ERROR_ALREADY_EXISTS\n");
    return 1;
  }
  RemoveDirectoryA(argv[1]);
  printf("PASS\n");
  return 0;
}
