// The run sequence and the run's part of the failure routine.
#include "sfx/run_sequence.h"

#include <string.h>

#include "common/failure.h"
#include "common/file_finder.h"
#include "common/handle_registry.h"
#include "common/heap.h"
#include "common/narrow_string.h"
#include "common/wide_string.h"
#include "platform/platform.h"
#include "sfx/command_line_tail.h"
#include "sfx/exit_with_failure.h"
#include "sfx/extraction_driver.h"
#include "sfx/remove_tree.h"
#include "sfx/run_state.h"

RunState runState;

namespace {

const char TempPrefix[] = "cab";
const char SetupFileName[] = "\\setup.exe";
const uint32_t SetupFileNameLength = sizeof(SetupFileName) - 1;
const uint32_t HexDigits = 8;
const int NameAttempts = 16;

const int RemovalAttempts = 30;
const uint32_t RemovalPause = 100;  // milliseconds

UnpackStep unpackStep = &ExtractArchive;

bool Exists(const char* path) {
  plat::FindData entry;
  return FindEntry(path, entry);
}

// A process that the setup program left behind, or one that the system
// started beside it (a console host, a scanner), may hold the directory for
// a moment after setup.exe has ended: the walk is repeated for a few
// seconds while the directory is still there.
void RemoveTempDirectory(const WideString& path) {
  for (int attempt = 1;; attempt++) {
    RemoveTree(path, true);
    if (attempt == RemovalAttempts || !Exists(runState.tempDirectory)) break;
    plat::Sleep(RemovalPause);
  }
  runState.tempDirectoryMade = false;
}

void CleanUpAfterFailure() {
  CloseAllHandles();
  plat::SetCurrentDirectory(runState.savedCurrentDirectory);
  if (runState.tempDirectoryMade) {
    WideString path;
    if (WideString::TryFromNarrow(runState.tempDirectory, path)) RemoveTempDirectory(path);
  }
}

// Makes a new directory "cab" + random hex digits in base, which must leave
// room for "\setup.exe" behind it. A name that exists already is never
// used; a new one is tried instead. Returns false when none could be made.
bool MakeUniqueDirectory(const char* base) {
  uint32_t baseLength = NarrowLength(base);
  bool addSeparator = baseLength != 0 && base[baseLength - 1] != '\\' && base[baseLength - 1] != '/';
  uint32_t nameLength = baseLength + (addSeparator ? 1 : 0) + (sizeof(TempPrefix) - 1) + HexDigits;
  if (baseLength == 0 || (uint64_t)nameLength + SetupFileNameLength + 1 > plat::MaxPath) return false;
  char* name = runState.tempDirectory;
  for (int attempt = 0; attempt < NameAttempts; attempt++) {
    memcpy(name, base, baseLength);
    uint32_t at = baseLength;
    if (addSeparator) name[at++] = '\\';
    memcpy(name + at, TempPrefix, sizeof(TempPrefix) - 1);
    at += sizeof(TempPrefix) - 1;
    uint32_t value = plat::Random32();
    for (uint32_t i = 0; i < HexDigits; i++, value <<= 4) name[at++] = "0123456789abcdef"[value >> 28];
    name[at] = 0;
    if (plat::CreatePrivateDirectory(name)) {
      runState.tempDirectoryMade = true;
      return true;
    }
    uint32_t error = plat::GetLastError();
    if (error != plat::ErrorAlreadyExists && error != plat::ErrorFileExists) break;
  }
  name[0] = 0;
  return false;
}

// The user's temporary directory, else the Windows directory; base
// receives the one that served.
void MakeTempDirectory(char* base) {
  uint32_t n = plat::GetTempPath(plat::MaxPath, base);
  if (n != 0 && n < plat::MaxPath && MakeUniqueDirectory(base)) return;
  n = plat::GetWindowsDirectory(base, plat::MaxPath);
  if (n != 0 && n < plat::MaxPath && MakeUniqueDirectory(base)) return;
  base[0] = 0;
  ExitWithFailure();
}

}  // namespace

void SetUnpackStep(UnpackStep step) { unpackStep = step ? step : &ExtractArchive; }

void RunAndWait(const char* applicationName, char* commandLine, const char* parameters, const char* directory) {
  if (plat::RunProcessAndWait(applicationName, commandLine)) return;
  // A setup.exe that needs more rights than the stub has (its manifest,
  // or the system's installer detection) goes through the elevation
  // path; declined there, it counts as a setup that could not start.
  if (plat::GetLastError() == plat::ErrorElevationRequired)
    plat::RunElevatedAndWait(applicationName, parameters, directory);
}

uint32_t RunSequence(uintptr_t instance, const char* commandLine) {
  InstallFailureCleanUp(&runState.mainWindow, &CleanUpAfterFailure);
  char base[plat::MaxPath];
  MakeTempDirectory(base);
  const char* tempDirectory = runState.tempDirectory;

  char setupPath[plat::MaxPath];
  if (!NarrowCopy(setupPath, plat::MaxPath, tempDirectory) ||
      !NarrowAppend(setupPath, plat::MaxPath, SetupFileName))
    ExitWithFailure();

  // A current directory that does not fit its buffer cannot be restored;
  // the directory that holds the temporary one serves instead, so that the
  // temporary directory is not in use when it is removed.
  uint32_t n = plat::GetCurrentDirectory(plat::MaxPath, runState.savedCurrentDirectory);
  if (n == 0 || n >= plat::MaxPath) NarrowCopy(runState.savedCurrentDirectory, plat::MaxPath, base);
  plat::SetCurrentDirectory(tempDirectory);

  runState.mainWindow = plat::ProgressCreate(instance);

  char imagePath[plat::MaxPath];
  n = plat::GetModuleFileName(imagePath, plat::MaxPath);
  if (n == 0 || n >= plat::MaxPath) ExitWithFailure();

  unpackStep(imagePath, tempDirectory);

  plat::ProgressDestroy();
  runState.mainWindow = 0;

  const char* tail = CommandLineTail(commandLine);
  uint32_t setupLength = NarrowLength(setupPath), tailLength = NarrowLength(tail);
  char* setupCommandLine = static_cast<char*>(HeapAllocate((uint64_t)setupLength + tailLength + 2));
  memcpy(setupCommandLine, setupPath, setupLength);
  setupCommandLine[setupLength] = ' ';
  memcpy(setupCommandLine + setupLength + 1, tail, tailLength + 1);

  CloseAllHandles();
  // An interrupted unpacking never starts setup.
  ExitIfInterrupted();
  RunAndWait(setupPath, setupCommandLine, tail, tempDirectory);
  HeapRelease(setupCommandLine);

  plat::SetCurrentDirectory(runState.savedCurrentDirectory);
  RemoveTempDirectory(WideString::FromNarrow(tempDirectory));
  plat::ProgressUnregisterClass(instance);
  return 0;
}
