// The run sequence with a test unpacking step, run as a child process by
// run_sequence_test.cpp. LV_PROBE_MODE chooses the step:
//   setup     write a setup.exe shell script (without execute bits) that
//             records its current directory and arguments to
//             $LV_PROBE_RECORD, plus read-only entries and, when
//             LV_PROBE_OUTSIDE is set, a link to that directory
//   nosetup   write one file and no setup.exe
//   fail      write entries, record the directory, then fail
//   badname   write a file whose name is not UTF-8, record, then fail
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/crc32.h"
#include "common/failure.h"
#include "common/handle_registry.h"
#include "platform/platform.h"
#include "sfx/run_sequence.h"

namespace {

std::string HostPath(const char* directory) {
  std::string path = directory;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void Write(const std::string& name, const std::string& contents, mode_t mode) {
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, contents.data(), contents.size()) != (ssize_t)contents.size()) abort();
  close(fd);
  chmod(name.c_str(), mode);
}

void Record(const std::string& text) {
  const char* record = getenv("LV_PROBE_RECORD");
  if (record) Write(record, text, 0600);
}

void WriteEntries(const std::string& dir) {
  mkdir((dir + "/sub").c_str(), 0700);
  Write(dir + "/sub/data.bin", "data", 0600);
  Write(dir + "/readonly.txt", "r", 0444);
  mkdir((dir + "/locked").c_str(), 0700);
  Write(dir + "/locked/inner.txt", "i", 0400);
  chmod((dir + "/locked").c_str(), 0500);
}

void SetupStep(const char* imagePath, const char* directory) {
  (void)imagePath;
  std::string dir = HostPath(directory);
  WriteEntries(dir);
  const char* outside = getenv("LV_PROBE_OUTSIDE");
  if (outside) symlink(outside, (dir + "/outside-link").c_str());
  Write(dir + "/setup.exe",
        "#!/bin/sh\n"
        "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$LV_PROBE_RECORD\"\n"
        "exit 7\n",
        0644);
}

void NoSetupStep(const char* imagePath, const char* directory) {
  (void)imagePath;
  Write(HostPath(directory) + "/readme.txt", "no setup here", 0444);
}

void FailStep(const char* imagePath, const char* directory) {
  (void)imagePath;
  std::string dir = HostPath(directory);
  WriteEntries(dir);
  Record(dir);
  ExitWithFailure();
}

void BadNameStep(const char* imagePath, const char* directory) {
  (void)imagePath;
  std::string dir = HostPath(directory);
  Write(dir + "/bad\xFF", "x", 0600);
  Record(dir);
  ExitWithFailure();
}

}  // namespace

int main() {
  CrcTableInit();
  HandleRegistryInit();
  const char* mode = getenv("LV_PROBE_MODE");
  std::string m = mode ? mode : "";
  if (m == "setup")
    SetUnpackStep(&SetupStep);
  else if (m == "nosetup")
    SetUnpackStep(&NoSetupStep);
  else if (m == "fail")
    SetUnpackStep(&FailStep);
  else if (m == "badname")
    SetUnpackStep(&BadNameStep);
  else
    return 99;
  return (int)RunSequence(plat::GetModuleHandle(), plat::GetCommandLine());
}
