// The sweep's installers, damage and oracle.
#include "tests/hostile/sweep_support.h"

#include "tests/support/archive_surgery.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "archive/format.h"
#include "extract/archive_handler.h"
#include "tests/support/child_process.h"
#include "tests/support/guarded_run.h"
#include "tests/support/memory_image.h"
#include "tests/support/stored_path.h"
#include "tools/writer/bcj2_folder.h"

namespace {

// Builds small archives in memory, makes damaged copies of them, and reads back which files an
// archive claims. SweepInstallers packs each archive and records where its header block lies; the
// case makers rely on that offset and size, on a 32-byte start header and on pack data lying
// between the two. Each case owns its bytes, so the installer stays unchanged for the next one.
// ClaimedFiles opens an archive with ArchiveHandler in a guarded run, and RunProcess starts a
// child with a time limit.
Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"setup ", "data ", "lorvat ", "install\n", "folder ", "item "};
  Bytes out;
  uint32_t s = seed * 2654435761u + 1;
  while (out.size() < n) {
    s = s * 1103515245u + 12345u;
    // The word comes from the generator's high bits, since the low ones repeat quickly: bit 0 just
    // alternates.
    const char* w = words[(s >> 16) % 6];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  // The loop adds whole words, so the last one may run past n and is cut here.
  out.resize(n);
  return out;
}

// Used for every folder of the table, the BCJ2 one included, so the installers differ in layout
// and not in encoder settings.
LzmaEncoderOptions Small() {
  LzmaEncoderOptions o;
  o.preset = 1;
  o.dictionarySize = 1u << 16;
  return o;
}

SweepInstaller Make(const std::string& label, const ArchiveContents& contents) {
  SweepInstaller installer;
  installer.label = label;
  installer.archive = WriteArchive(contents);
  HeaderBlockRange range = LocateHeaderBlock(installer.archive);
  installer.headerOffset = range.offset;
  installer.headerSize = range.size;
  return installer;
}

void PutStartHeaderCrc(Bytes& archive) {
  // The CRC sits in bytes 8 to 11, low byte first, and covers bytes 12 to 31. It has to be
  // computed after the last change to that range.
  uint32_t crc = HostCrc32(archive.data() + 12, 20);
  for (int i = 0; i < 4; i++) archive[8 + i] = (uint8_t)(crc >> (8 * i));
}

// The header block's CRC and then the start header's, for a header block
// that still lies where it was.
void PutCrcs(Bytes& archive, const SweepInstaller& installer) {
  // This CRC goes into bytes 28 to 31, which the start header's CRC covers. In the other order the
  // start header's CRC would be stale at once.
  uint32_t crc = HostCrc32(archive.data() + installer.headerOffset, installer.headerSize);
  for (int i = 0; i < 4; i++) archive[28 + i] = (uint8_t)(crc >> (8 * i));
  PutStartHeaderCrc(archive);
}

}  // namespace

std::vector<SweepInstaller> SweepInstallers(const Bytes& setup) {
  std::vector<SweepInstaller> table;
  {
    ArchiveContents c;
    c.items = {FileEntry("setup.exe", setup), FileEntry("readme.txt", Text(300, 1))};
    c.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
    table.push_back(Make("one-folder", c));
  }
  {
    ArchiveContents c;
    // The last argument picks the folder by its index in c.folders: bin\a.dat and setup.exe share
    // folder 0, doc/b.txt is in folder 1 and c.txt in folder 2.
    c.items = {DirectoryEntry("bin"),         FileEntry("bin\\a.dat", Text(200, 2), 0),
               EmptyFileEntry("bin\\empty"),  FileEntry("setup.exe", setup, 0),
               DirectoryEntry("doc"),         FileEntry("doc/b.txt", Text(150, 3), 1),
               AntiEntry("stale.txt", false), FileEntry("c.txt", Text(90, 4), 2)};
    for (WriterItem& item : c.items) {
      // The time grows with the name's length, so names of equal length share one: 3, 5 and 9
      // characters add 51, 85 and 153.
      item.lastWriteTime = 0x01D9000000000000ull + 17 * item.name.size();
      item.attributes = item.kind == WriterItemKind::Directory ? 0x10u : 0x20u;
    }
    c.folders = {FolderOptions{nullptr, Small(), std::nullopt}, FolderOptions{nullptr, Small(), true},
                 FolderOptions{nullptr, Small(), std::nullopt}};
    c.packCrcs = true;
    table.push_back(Make("several-folders", c));
  }
  {
    ArchiveContents c;
    c.items = {FileEntry("setup.exe", setup), DirectoryEntry("sub"), FileEntry("sub/x.bin", Text(120, 5))};
    for (WriterItem& item : c.items) {
      item.creationTime = 0x01D8000000000000ull;
      item.lastWriteTime = 0x01D8200000000000ull;
      item.attributes = 0x20;
    }
    c.folders = {FolderOptions{nullptr, Small(), true}};
    c.names = RecordPlacement::External;
    c.times = RecordPlacement::External;
    c.attributes = RecordPlacement::External;
    c.folderList = RecordPlacement::External;
    table.push_back(Make("additional-streams", c));
  }
  {
    ArchiveContents c;
    c.items = {FileEntry("setup.exe", setup), FileEntry("lib.txt", Text(400, 6))};
    // The builder hands Small() to Bcj2Folder itself, so the options beside it are left at their
    // defaults.
    c.folders = {FolderOptions{[](const Bytes& u) { return Bcj2Folder(u, Small()); }, {}, std::nullopt}};
    table.push_back(Make("bcj2-folder", c));
  }
  return table;
}

std::vector<SweepCase> HeaderByteCases(const SweepInstaller& installer) {
  std::vector<SweepCase> cases;
  auto changed = [&](size_t at, int delta) {
    Bytes a = installer.archive;
    // Delta 0 stands for inverting, as adding 0 would change nothing. The sum wraps within the
    // byte: 0xFF + 1 gives 0x00.
    a[at] = delta ? (uint8_t)(a[at] + delta) : (uint8_t)(a[at] ^ 0xFF);
    return a;
  };
  auto name = [](const char* part, size_t at, const char* how) {
    return std::string(part) + "[" + std::to_string(at) + "] " + how;
  };
  for (size_t i = 0; i < 32; i++) {
    cases.push_back({name("start header", i, "inverted, CRC left"), changed(i, 0)});
    // The CRC does not cover these bytes. Recomputing it would repeat the case above for bytes 0
    // to 7 and undo the damage in bytes 8 to 11.
    if (i < 12) continue;
    for (int delta : {0, 1}) {
      Bytes a = changed(i, delta);
      PutStartHeaderCrc(a);
      cases.push_back({name("start header", i, delta ? "+1, CRC recomputed" : "inverted, CRC recomputed"), a});
    }
  }
  for (size_t j = 0; j < installer.headerSize; j++) {
    size_t at = installer.headerOffset + j;
    cases.push_back({name("header block", j, "inverted, CRCs left"), changed(at, 0)});
    for (int delta : {0, 1, -1}) {
      // Each byte of the header block gives four cases, one with the CRCs left and three with them
      // recomputed. In those three the CRCs match the damaged bytes, so they cannot give the
      // damage away.
      Bytes a = changed(at, delta);
      PutCrcs(a, installer);
      const char* how = delta == 0  ? "inverted, CRCs recomputed"
                        : delta > 0 ? "+1, CRCs recomputed"
                                    : "-1, CRCs recomputed";
      cases.push_back({name("header block", j, how), a});
    }
  }
  return cases;
}

std::vector<SweepCase> TruncationCases(const SweepInstaller& installer) {
  std::vector<SweepCase> cases;
  // n is the number of bytes kept, so 0 gives an empty archive; it must not exceed the archive's
  // size.
  auto cut = [&](size_t n, const std::string& label) {
    cases.push_back({label, Bytes(installer.archive.begin(), installer.archive.begin() + n)});
  };
  for (size_t n = 0; n < 32; n++) cut(n, "cut in the start header at " + std::to_string(n));
  for (size_t j = 0; j < installer.headerSize; j++)
    cut(installer.headerOffset + j, "cut in the header block at " + std::to_string(j));
  // Pack data lies between the start header and the header block.
  size_t packSize = installer.headerOffset - 32;
  for (size_t k = 0; k < 16; k++) {
    // Multiplying before dividing spreads the cuts evenly: with 1600 pack bytes, k = 3 cuts 300
    // bytes into them. k = 0 keeps the start header alone.
    size_t at = 32 + packSize * k / 16;
    cut(at, "cut in the pack data at " + std::to_string(at - 32));
  }
  return cases;
}

std::vector<SweepCase> PackBitFlipCases(const SweepInstaller& installer, size_t count) {
  std::vector<SweepCase> cases;
  size_t packSize = installer.headerOffset - 32;
  for (size_t k = 0; k < count; k++) {
    size_t at = 32 + packSize * k / count + k % 7;
    // The k % 7 shift can carry a late point past the pack data, so fewer than count cases may
    // come back. With 100 pack bytes and count 50, k = 48 gives 96 + 6 = 102 and is left out.
    if (at >= installer.headerOffset) continue;
    Bytes a = installer.archive;
    a[at] ^= (uint8_t)(1u << (k % 8));
    cases.push_back({"bit " + std::to_string(k % 8) + " of pack byte " + std::to_string(at - 32), a});
  }
  return cases;
}

std::optional<std::map<std::string, ClaimedFile>> ClaimedFiles(const Bytes& archive, bool antiRemoves) {
  std::map<std::string, ClaimedFile> files;
  bool opened = false;
  auto open = [&]() {
    MemoryImage image(archive);
    ArchiveHandler handler;
    uint32_t limit = ArchiveScanLimit;
    handler.Open(&image, &limit, nullptr);
    UntrackedScope untracked;
    // Archive order matters: a later item replaces the claim of an earlier one with its path, and
    // an anti item erases just what came before it.
    for (uint32_t i = 0; i < handler.database.files.Size(); i++) {
      const FileItem& item = handler.database.files[i];
      std::string path = Utf8Path(item.name);
      if (item.isAnti) {
        if (antiRemoves) files.erase(path);
        continue;
      }
      if (item.isDirectory) continue;
      files[path] = {item.size, item.crcDefined, item.crc};
    }
    // Set as the last step, so a run that stops earlier counts as refused and a half-filled map is
    // not returned.
    opened = true;
  };
  if (RunGuarded(open) == GuardedOutcome::Rejected || !opened) return std::nullopt;
  return files;
}

int RunProcess(const std::vector<std::string>& argv, const std::string& directory, int timeoutSeconds) {
  return RunChildWithTimeout(argv, {}, directory, "/dev/null", timeoutSeconds);
}
