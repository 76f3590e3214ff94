// The harness of the end-to-end tests: installers made from a stub and an
// archive, run as child processes natively or under Wine, and what their
// probe setup.exe reported.
//
// An installer is the stub's bytes followed by an archive from the archive
// writer. The probe (probe_posix.cpp, probe_win32.c) runs as setup.exe and
// writes its report to a file outside the temporary directory; message
// boxes are read from the stub's stderr natively and from Wine's relay
// trace of MessageBoxW under Wine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/sparse_installer.h"

enum class Platform { Native, Wine };

// One entry below the setup process's current directory.
struct ProbeEntry {
  char type = 0;            // 'f' or 'd'
  uint32_t attributes = 0;  // Windows attributes (Wine) or the POSIX mode (native)
  uint64_t size = 0;
  uint32_t crc = 0;
  uint64_t lastWriteTime = 0;  // FILETIME
};

struct ProbeReport {
  bool present = false;
  std::string commandLine;        // Wine: the setup process's command line
  std::vector<std::string> args;  // native: its arguments after the program
  std::string currentDirectory;
  std::string self;                           // its own path
  std::string programName, pwdVariable;       // native: argv[0] and $PWD
  std::map<std::string, ProbeEntry> entries;  // relative paths with backslashes
  bool complete = false;                      // the report's end line was written
};

struct MessageBox {
  std::string caption;
  std::string text;
  // Under Wine also the owner window and the flags (not compared).
  std::optional<uint32_t> owner{}, flags{};
  // Wine's trace gives only the start of a long text: that start must match.
  bool truncated = false;
  bool operator==(const MessageBox& o) const {
    if (caption != o.caption) return false;
    if (truncated || o.truncated) {
      size_t n = std::min(text.size(), o.text.size());
      return text.compare(0, n, o.text, 0, n) == 0;
    }
    return text == o.text;
  }
};
void PrintTo(const MessageBox& box, std::ostream* out);

struct RunResult {
  int exitCode = -1;
  std::vector<MessageBox> messages;  // in the order shown
  ProbeReport report;
  std::string log;  // the stub's stderr, for failure output
  // Entries of the temporary root (TMPDIR natively, the Wine user's Temp)
  // that were not there before the run.
  std::vector<std::string> newTempEntries;
  // Entries of the run's own work directory other than the installer.
  std::vector<std::string> workEntries;
  // The temporary root as the stub sees it (a Windows path under Wine).
  std::string tempRoot;
};

// How to start the installer.
struct Launch {
  // Native: the arguments after the program name. Wine: passed to wine.
  std::vector<std::string> args;
  // Wine only: start through the launcher with exactly this command line;
  // "%s" stands for the installer's Windows path.
  std::optional<std::string> exactCommandLine{};
  // Extra environment for the installer (natively its TMPDIR overrides the
  // harness's own, which then is not watched for leftovers).
  std::map<std::string, std::string> environment{};
  // The open-file limit (soft and hard) of the installer's process, and of
  // the Wine processes it starts.
  std::optional<unsigned> openFileLimit{};
};

// Everything a platform needs; Skip() tells why it cannot run here.
class InstallerHarness {
 public:
  explicit InstallerHarness(Platform platform);
  std::string Skip() const { return skipReason; }
  Platform GetPlatform() const { return platform; }

  // The bytes of this platform's probe, to be packed as setup.exe.
  const std::vector<uint8_t>& ProbeBytes() const { return probe; }
  // Writes stub + padding + archive to a fresh work directory named after
  // the case and runs it. stubLastWriteTime receives the installer file's
  // last-write time as a FILETIME.
  RunResult Run(const std::string& name, const std::vector<uint8_t>& archive, const Launch& launch = {},
                size_t padding = 0, uint64_t* stubLastWriteTime = nullptr);
  // Runs a whole installer image made elsewhere (by lvpack, or signed
  // after packing) the same way.
  RunResult RunImage(const std::string& name, const std::vector<uint8_t>& image, const Launch& launch = {},
                     uint64_t* stubLastWriteTime = nullptr);
  // The same for an image with a hole; the stub comes first in its head.
  RunResult RunSparseImage(const std::string& name, const SparseImage& image, const Launch& launch = {});
  // This platform's stub.
  const std::vector<uint8_t>& StubBytes() const { return stub; }

  // Wine only: the Windows form of a host path (Z: drive).
  static std::string WindowsPath(const std::string& hostPath);

 private:
  bool PrepareWine();
  std::vector<std::string> TempEntries() const;
  RunResult RunWritten(const std::string& name, const std::function<void(const std::string&)>& write,
                       const Launch& launch, uint64_t* stubLastWriteTime);

  Platform platform;
  std::string skipReason;
  std::vector<uint8_t> stub, probe;
  std::string workRoot, tempRoot;
};

// The failure box of the run sequence, and an item box: its text, and the
// item's path (UTF-8) on a second line as the archive stores it, with
// backslashes.
MessageBox FailureBox();
MessageBox ItemBox(const std::string& text, std::string itemPath);
