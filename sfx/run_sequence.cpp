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
#include "sfx/command_line_arguments.h"
#include "sfx/command_line_tail.h"
#include "sfx/configuration_reader.h"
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
  if (runState.keepDirectory) {
    EmptyDirectory(path);
    runState.tempDirectoryMade = false;
    return;
  }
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
  // The part before the digits is the same for every attempt.
  memcpy(name, base, baseLength);
  uint32_t digitsAt = baseLength;
  if (addSeparator) name[digitsAt++] = '\\';
  memcpy(name + digitsAt, TempPrefix, sizeof(TempPrefix) - 1);
  digitsAt += sizeof(TempPrefix) - 1;
  for (int attempt = 0; attempt < NameAttempts; attempt++) {
    uint32_t at = digitsAt;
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
  for (int windows = 0; windows < 2; windows++) {
    uint32_t n = windows ? plat::GetWindowsDirectory(base, plat::MaxPath) : plat::GetTempPath(plat::MaxPath, base);
    if (n != 0 && n < plat::MaxPath && MakeUniqueDirectory(base)) return;
  }
  base[0] = 0;
  ExitWithFailure();
}

// ---- A configured run ----

bool IsQuietSwitch(const InstallerConfiguration& configuration, const char* argument) {
  for (uint32_t i = 0; i < configuration.quietSwitchCount; i++)
    if (ConfigurationTextMatches(configuration.quietSwitches[i], argument)) return true;
  return false;
}

// Reads the tail's arguments once: a quiet switch among them hides the
// user interface from here on. Returns the folder of an extract-only run:
// the arguments other than quiet switches are the extract switch and one
// folder, in this order. Null when the first of them is not the extract
// switch; a switch without exactly one folder behind it ends the run.
const char* ReadTail(const InstallerConfiguration& configuration, const char* tail) {
  uint32_t count = 0;
  const char* a = SplitArguments(tail, &count);
  const char* found[3] = {0, 0, 0};
  uint32_t n = 0;
  bool quiet = false;
  for (uint32_t i = 0; i < count; i++, a = NextArgument(a)) {
    if (IsQuietSwitch(configuration, a))
      quiet = true;
    else if (n < 3)
      found[n++] = a;
  }
  if (quiet) plat::HideUserInterface();
  if (!configuration.extractSwitch.units || n == 0 || !ConfigurationTextMatches(configuration.extractSwitch, found[0]))
    return 0;
  if (n != 2 || found[1][0] == 0) ExitWithFailure();
  return found[1];
}

// The unpacking behind the progress window; without the image's path
// (null) the run ends with the window up.
void Unpack(uintptr_t instance, const char* imagePath, const char* folder) {
  runState.mainWindow = plat::ProgressCreate(instance);
  if (!imagePath) ExitWithFailure();
  unpackStep(imagePath, folder);
  plat::ProgressDestroy();
  runState.mainWindow = 0;
}

bool FolderIsEmpty(const char* folder) {
  char pattern[plat::MaxPath];
  if (!NarrowCopy(pattern, plat::MaxPath, folder) ||
      !NarrowAppend(pattern, plat::MaxPath, folder[NarrowLength(folder) - 1] == '\\' ? "*" : "\\*"))
    return false;
  FileFinder finder;
  finder.FindFirst(pattern);
  plat::FindData entry;
  bool empty = true;
  while (empty && finder.Next(entry)) empty = IsDotEntry(entry);
  finder.Close();
  return empty;
}

// Unpacks every item into folder and runs nothing. The folder must be
// new (it is made, with any folders above it that are missing) or empty;
// a failure removes what was unpacked, and what this run made.
uint32_t ExtractOnly(uintptr_t instance, const char* imagePath, const char* folder) {
  uint32_t n = plat::GetCurrentDirectory(plat::MaxPath, runState.savedCurrentDirectory);
  if (n == 0 || n >= plat::MaxPath) runState.savedCurrentDirectory[0] = 0;
  if (!NarrowCopy(runState.tempDirectory, plat::MaxPath, folder)) ExitWithFailure();
  plat::FindData entry;
  if (FindEntry(folder, entry)) {
    if (!(entry.attributes & plat::AttributeDirectory) || (entry.attributes & plat::AttributeReparsePoint) ||
        !FolderIsEmpty(folder))
      ExitWithFailure();
    runState.keepDirectory = true;
  } else {
    // The folder is made with the folders above it that are missing, from
    // the top down; the first that this run made is what a failure
    // removes (it was new, so nothing else is in it).
    char* made = runState.tempDirectory;
    made[0] = 0;
    char path[plat::MaxPath];
    NarrowCopy(path, plat::MaxPath, folder);
    for (uint32_t i = 1;; i++) {
      char c = path[i];
      if (c != 0 && c != '\\' && c != '/') continue;
      path[i] = 0;
      if (plat::CreateDirectory(path) && made[0] == 0) NarrowCopy(made, plat::MaxPath, path);
      path[i] = c;
      if (c == 0) break;
    }
    // Nothing made: someone else made the folder meanwhile.
    runState.tempDirectoryMade = made[0] != 0;
    if (!runState.tempDirectoryMade || !FindEntry(folder, entry) || !(entry.attributes & plat::AttributeDirectory))
      ExitWithFailure();
  }
  runState.tempDirectoryMade = true;
  Unpack(instance, imagePath, folder);
  CloseAllHandles();
  ExitIfInterrupted();
  runState.tempDirectoryMade = false;
  plat::ProgressUnregisterClass(instance);
  return 0;
}

// A program's command line: the program in quotes, the fixed arguments,
// a blank and the tail; what the elevation path takes as parameters
// starts behind the program. Allocated to its size.
struct ProgramCommand {
  char application[plat::MaxPath];
  char* commandLine;
  const char* parameters;
};

// The last four characters of a path, letters in lower case, as one
// number ('.msi' is ExtensionOf of any "x.MSI"). path holds more than
// four characters.
uint32_t ExtensionOf(const char* path) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(path + NarrowLength(path) - 4);
  return (p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24) | 0x20202020u;
}

constexpr uint32_t Extension(const char (&text)[5]) {
  return (uint8_t)text[0] | (uint8_t)text[1] << 8 | (uint8_t)text[2] << 16 | (uint32_t)(uint8_t)text[3] << 24;
}

// Builds pieces[0] + pieces[1] + ... into one heap string.
char* Joined(const char* const* pieces, uint32_t count) {
  uint64_t length = 1;
  for (uint32_t i = 0; i < count; i++) length += NarrowLength(pieces[i]);
  char* text = static_cast<char*>(HeapAllocate(length));
  char* out = text;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t n = NarrowLength(pieces[i]);
    memcpy(out, pieces[i], n);
    out += n;
  }
  *out = 0;
  return text;
}

WideString TextOf(const ConfigurationText& text) {
  WideString result;
  for (uint32_t i = 0; i < text.units; i++) result.Append(text.Unit(i));
  return result;
}

// The author's program in the temporary directory: an .exe is started
// itself, an .msi through the system's msiexec.exe /i and a .cmd or .bat
// through its cmd.exe /c, both by full path in the system directory. A
// program that is not there (the configuration names no item) ends the
// run.
void MakeProgramCommand(const InstallerConfiguration& configuration, const char* tail, ProgramCommand& command) {
  char item[plat::MaxPath];
  WideString program = TextOf(configuration.program);
  if (!NarrowCopy(item, plat::MaxPath, runState.tempDirectory) || !NarrowAppend(item, plat::MaxPath, "\\") ||
      !NarrowAppend(item, plat::MaxPath, program.ToNarrow()))
    ExitWithFailure();
  plat::FindData entry;
  if (!FindEntry(item, entry) || (entry.attributes & plat::AttributeDirectory)) ExitWithFailure();
  WideString fixed = TextOf(configuration.arguments);
  const char* arguments = fixed.ToNarrow();
  const char* blank = configuration.arguments.units ? " " : "";

  char system[plat::MaxPath];
  uint32_t systemLength = plat::GetSystemDirectory(system, plat::MaxPath);
  const char* host = 0;
  const char* hostSwitch = 0;
  uint32_t extension = ExtensionOf(item);
  constexpr uint32_t Msi = Extension(".msi"), Cmd = Extension(".cmd"), Bat = Extension(".bat");
  if (systemLength && extension == Msi) {
    host = "\\msiexec.exe";
    hostSwitch = " /i ";
  } else if (systemLength && (extension == Cmd || extension == Bat)) {
    host = "\\cmd.exe";
    hostSwitch = " /c ";
  }
  NarrowCopy(command.application, plat::MaxPath, host ? system : item);
  if (host && !NarrowAppend(command.application, plat::MaxPath, host)) ExitWithFailure();
  // cmd.exe /c takes the rest of its line as one command and drops the
  // first and the last quote of it: the extra pair keeps the program's
  // own quotes.
  bool shell = host && hostSwitch[2] == 'c';
  const char* pieces[] = {host ? "\"" : "",
                          host ? command.application : "",
                          host ? "\"" : "",
                          host ? hostSwitch : "",
                          shell ? "\"\"" : "\"",
                          item,
                          "\"",
                          blank,
                          arguments,
                          " ",
                          tail,
                          shell ? "\"" : ""};
  command.commandLine = Joined(pieces, 12);
  command.parameters = host ? command.commandLine + NarrowLength(command.application) + 3
                            : command.commandLine + NarrowLength(item) + 2 + (configuration.arguments.units ? 1 : 0);
}

}  // namespace

void SetUnpackStep(UnpackStep step) { unpackStep = step ? step : &ExtractArchive; }

uint32_t RunAndWait(const char* applicationName, char* commandLine, const char* parameters, const char* directory) {
  uint32_t code = 0;
  if (plat::RunProcessAndWait(applicationName, commandLine, &code)) return code;
  // A setup.exe that needs more rights than the stub has (its manifest,
  // or the system's installer detection) goes through the elevation
  // path.
  if (plat::GetLastError() != plat::ErrorElevationRequired) return ExitProgramNotStarted;
  if (plat::RunElevatedAndWait(applicationName, parameters, directory, &code)) return code;
  return plat::GetLastError() == plat::ErrorCancelled ? ExitElevationDeclined : ExitProgramNotStarted;
}

uint32_t RunSequence(uintptr_t instance, const char* commandLine) {
  InstallFailureCleanUp(&runState.mainWindow, &CleanUpAfterFailure);
  const char* tail = CommandLineTail(commandLine);
  // What the author chose decides how the run looks, so it is read
  // first; without it, the run is the plain one.
  char imagePath[plat::MaxPath];
  uint32_t n = plat::GetModuleFileName(imagePath, plat::MaxPath);
  bool haveImage = n != 0 && n < plat::MaxPath;
  InstallerConfiguration configuration;
  bool configured = haveImage && ReadInstallerConfiguration(imagePath, configuration);
  if (configured) {
    const char* folder = ReadTail(configuration, tail);
    if (folder) return ExtractOnly(instance, imagePath, folder);
  }

  char base[plat::MaxPath];
  MakeTempDirectory(base);
  const char* tempDirectory = runState.tempDirectory;

  char setupPath[plat::MaxPath];
  if (!NarrowCopy(setupPath, plat::MaxPath, tempDirectory) || !NarrowAppend(setupPath, plat::MaxPath, SetupFileName))
    ExitWithFailure();

  // A current directory that does not fit its buffer cannot be restored;
  // the directory that holds the temporary one serves instead, so that the
  // temporary directory is not in use when it is removed.
  n = plat::GetCurrentDirectory(plat::MaxPath, runState.savedCurrentDirectory);
  if (n == 0 || n >= plat::MaxPath) NarrowCopy(runState.savedCurrentDirectory, plat::MaxPath, base);
  plat::SetCurrentDirectory(tempDirectory);

  Unpack(instance, haveImage ? imagePath : 0, tempDirectory);

  ProgramCommand command;
  if (configured && configuration.program.units) {
    MakeProgramCommand(configuration, tail, command);
  } else {
    const char* pieces[] = {setupPath, " ", tail};
    command.commandLine = Joined(pieces, 3);
    NarrowCopy(command.application, plat::MaxPath, setupPath);
    command.parameters = tail;
  }

  CloseAllHandles();
  // An interrupted unpacking never starts setup.
  ExitIfInterrupted();
  uint32_t code = RunAndWait(command.application, command.commandLine, command.parameters, tempDirectory);
  HeapRelease(command.commandLine);

  plat::SetCurrentDirectory(runState.savedCurrentDirectory);
  RemoveTempDirectory(WideString::FromNarrow(tempDirectory));
  plat::ProgressUnregisterClass(instance);
  return configured && configuration.exitCode == ExitCodeSetup ? code : 0;
}
