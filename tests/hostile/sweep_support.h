// Shared pieces of the hostile-input tests: the small installers that the
// damaged-archive sweep breaks, the damage itself, and what a damaged
// archive still claims (the oracle a run that exits 0 is checked against).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/writer/archive_writer.h"

using Bytes = std::vector<uint8_t>;

// One installer of the sweep table: the archive alone (signature first)
// and where its parts lie.
struct SweepInstaller {
  std::string label;
  Bytes archive;
  size_t headerOffset = 0;  // the header block, from the archive's start
  size_t headerSize = 0;
};

// The table: one folder; several folders with empty items, directories,
// anti items, times and attributes; names, times, attributes and the folder
// list in additional streams; a BCJ2 folder. setup is the probe program
// packed as setup.exe.
std::vector<SweepInstaller> SweepInstallers(const Bytes& setup);

// One damaged archive.
struct SweepCase {
  std::string label;
  Bytes archive;
};

// Every byte of the start header changed (CRC left; and for the bytes the
// CRC covers, recomputed), every byte of the header block changed in two
// ways with the CRCs recomputed and in one with them left.
std::vector<SweepCase> HeaderByteCases(const SweepInstaller& installer);
// The archive cut at every offset of the start header and the header
// block, and at points spread over the pack data.
std::vector<SweepCase> TruncationCases(const SweepInstaller& installer);
// One bit flipped at points spread over the pack data.
std::vector<SweepCase> PackBitFlipCases(const SweepInstaller& installer, size_t count);

// A file as an archive that opens claims it: the last item of its path
// wins, anti items remove.
struct ClaimedFile {
  uint64_t size = 0;
  bool crcDefined = false;
  uint32_t crc = 0;
};

// The files that the archive claims (paths with backslashes, UTF-8), or
// nothing when the stub's reader refuses to open it. antiRemoves: whether
// an anti item removes what an earlier item of its path made (the stub),
// or is passed over (lvpack extract).
std::optional<std::map<std::string, ClaimedFile>> ClaimedFiles(const Bytes& archive, bool antiRemoves = true);

// A child process's end: its exit code, or -signal, or -1000 when it was
// killed after the time limit.
int RunProcess(const std::vector<std::string>& argv, const std::string& directory, int timeoutSeconds);
