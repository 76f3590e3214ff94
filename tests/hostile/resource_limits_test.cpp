// Resource limits: headers whose counts and sizes cannot fit (2^32 items
// with no names, half a million nameless items, a 256 MiB dictionary in a
// tiny archive, folders and additional streams claiming 2 or 4 GiB of
// output). Each runs the native stub as a child and must end with the exit
// code of its row and without a crash; the child's peak resident memory
// and run time are printed (they are figures, not limits, except for a
// generous memory bound that a count turned into an allocation would
// break). The same archives go through the whole-archive fuzz target
// in-process, and under Wine the 32-bit stub must end a failed allocation
// through the failure routine: the failure box, exit code 1, nothing left.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/installer_harness.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void PutNumber(Bytes& out, uint64_t v) {
  for (int k = 0; k < 8; k++) {
    if (v < (1ull << (7 * (k + 1)))) {
      out.push_back((uint8_t)((0xFF00 >> k) | (v >> (8 * k))));
      for (int i = 0; i < k; i++) out.push_back((uint8_t)(v >> (8 * i)));
      return;
    }
  }
  out.push_back(0xFF);
  for (int i = 0; i < 8; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A files info of count items and nothing else.
Bytes ItemsWithoutNames(uint64_t count) {
  Bytes h = {0x01, 0x05};
  PutNumber(h, count);
  return Concat(h, {0x00, 0x00});
}

// count nameless directories: one EmptyStream flag each, all set.
Bytes NamelessDirectories(uint32_t count) {
  Bytes h = {0x01, 0x05};
  PutNumber(h, count);
  h.push_back(0x0E);  // EmptyStream
  PutNumber(h, (count + 7) / 8);
  h.insert(h.end(), (count + 7) / 8, 0xFF);
  return Concat(h, {0x00, 0x00});
}

// One LZMA additional stream of the given unpack size, whose pack stream
// is the header block itself.
Bytes AdditionalStreamOf(uint64_t unpackSize) {
  Bytes h = {0x01, 0x03, 0x06, 0x00, 0x01, 0x09, 0x10, 0x00, 0x07, 0x0B, 0x01, 0x00,
             0x01, 0x23, 0x03, 0x01, 0x01, 0x05, 0x5D, 0x00, 0x00, 0x01, 0x00, 0x0C};
  PutNumber(h, unpackSize);
  return Concat(h, {0x00, 0x00, 0x00, 0x00});
}

// count LZMA additional streams, each unpackSize zeros in a few bytes of
// real LZMA data: a tiny archive whose header would decode to count times
// unpackSize bytes.
Bytes ManyAdditionalStreams(uint32_t count, uint32_t unpackSize) {
  // Coded with a small dictionary from untouched zero pages, so that this
  // process stays small (a child's peak memory starts from its parent's);
  // declared with a large one, as the stub decodes a folder whole in its
  // window.
  LzmaEncoderOptions options;
  options.preset = 0;
  options.dictionarySize = 1u << 16;
  uint8_t* input = static_cast<uint8_t*>(calloc(unpackSize, 1));
  LzmaEncoded zeros = LzmaEncode(input, unpackSize, options);
  free(input);
  zeros.properties = LzmaPropertyBytes(3, 0, 2, unpackSize);
  Bytes h = {0x01, 0x03, 0x06, 0x00};
  PutNumber(h, count);
  h.push_back(0x09);
  for (uint32_t i = 0; i < count; i++) PutNumber(h, zeros.data.size());
  h.insert(h.end(), {0x00, 0x07, 0x0B});
  PutNumber(h, count);
  h.push_back(0x00);
  for (uint32_t i = 0; i < count; i++) {
    h.insert(h.end(), {0x01, 0x23, 0x03, 0x01, 0x01, 0x05});
    h.insert(h.end(), zeros.properties.begin(), zeros.properties.end());
  }
  h.push_back(0x0C);
  for (uint32_t i = 0; i < count; i++) PutNumber(h, unpackSize);
  h = Concat(h, {0x00, 0x00, 0x00});
  // The pack streams go between the start header and the header block.
  Bytes image = ArchiveFromHeader(h), packed;
  for (uint32_t i = 0; i < count; i++) packed = Concat(packed, zeros.data);
  image.insert(image.begin() + 32, packed.begin(), packed.end());
  for (int i = 0; i < 8; i++) image[12 + i] = (uint8_t)((uint64_t)packed.size() >> (8 * i));
  RecomputeArchiveCrcs(image);
  return image;
}

Bytes Text(size_t n) {
  Bytes out;
  const char* words = "resource limits of the stub ";
  while (out.size() < n) out.insert(out.end(), words, words + 28);
  out.resize(n);
  return out;
}

// An archive of one small item in one LZMA folder, with the folder
// changed by change after coding.
Bytes OneFolderArchive(std::function<void(RawFolder&)> change) {
  ArchiveContents c;
  c.items = {FileEntry("data.txt", Text(600))};
  FolderOptions folder;
  folder.encoder = [change](const Bytes& unpacked) {
    LzmaEncoderOptions small;
    small.preset = 1;
    small.dictionarySize = 1u << 16;
    RawFolder f = LzmaFolder(unpacked, small);
    change(f);
    return f;
  };
  c.folders = {folder};
  return WriteArchive(c);
}

void SetDictionary(RawFolder& f, uint32_t size) {
  for (RawCoder& coder : f.coders)
    if (coder.properties.size() == 5)
      for (int i = 0; i < 4; i++) coder.properties[1 + i] = (uint8_t)(size >> (8 * i));
}

// A BCJ2 folder whose three LZMA coders all declare a 256 MiB dictionary:
// three windows of 258 MiB, which a 32-bit process has room for (three of
// 512 MiB, as the windows once were, it had not).
Bytes ThreeLargeWindows() {
  ArchiveContents c;
  c.items = {FileEntry("data.bin", Text(3000))};
  FolderOptions folder;
  folder.encoder = [](const Bytes& unpacked) {
    LzmaEncoderOptions small;
    small.preset = 1;
    small.dictionarySize = 1u << 16;
    RawFolder f = Bcj2Folder(unpacked, small);
    SetDictionary(f, 0x10000000);
    return f;
  };
  c.folders = {folder};
  return WriteArchive(c);
}

struct LimitCase {
  const char* label;
  Bytes archive;
  int exitCode;
  bool testModeAccepts;   // opens and tests clean in-process
  size_t memoryBoundMiB;  // the stub's peak resident memory stays below
};

std::vector<LimitCase> Cases() {
  return {
      {"2^32 items without names", ArchiveFromHeader(ItemsWithoutNames(1ull << 32)), 1, false, 16},
      {"2^32 - 1 items without names", ArchiveFromHeader(ItemsWithoutNames(0xFFFFFFFFull)), 1, false, 16},
      {"2^64 - 1 items without names", ArchiveFromHeader(ItemsWithoutNames(~0ull)), 1, false, 16},
      // Allowed by the header's size (one flag bit each); tested clean, but
      // extraction refuses the first empty path.
      {"524288 nameless directories", ArchiveFromHeader(NamelessDirectories(1u << 19)), 1, true, 256},
      {"256 MiB dictionary, 600 bytes of data", OneFolderArchive([](RawFolder& f) { SetDictionary(f, 0x10000000); }), 0,
       true, 64},
      {"256 MiB + 1 dictionary", OneFolderArchive([](RawFolder& f) { SetDictionary(f, 0x10000001); }), 1, false, 16},
      {"folder claiming 4 GiB - 1", OneFolderArchive([](RawFolder& f) { f.unpackSizes[0] = 0xFFFFFFFFu; }), 1, false,
       64},
      // Refused once the coder has read 4 KiB past its few coded bytes:
      // decoding zeros to the size claimed took 260 MiB and minutes.
      {"folder claiming 4 GiB - 1 with a 256 MiB dictionary", OneFolderArchive([](RawFolder& f) {
         f.unpackSizes[0] = 0xFFFFFFFFu;
         SetDictionary(f, 0x10000000);
       }),
       1, false, 64},
      // Sizes count by their low 32 bits: 4 GiB is an empty item, which
      // is extracted as an empty file.
      {"folder claiming 4 GiB", OneFolderArchive([](RawFolder& f) { f.unpackSizes[0] = 1ull << 32; }), 0, true, 64},
      {"three 256 MiB dictionaries in a BCJ2 folder", ThreeLargeWindows(), 0, true, 64},
      {"additional stream claiming 4 GiB - 1", ArchiveFromHeader(AdditionalStreamOf(0xFFFFFFFFull)), 1, false, 16},
      {"additional stream claiming 2 GiB - 1", ArchiveFromHeader(AdditionalStreamOf(0x7FFFFFFFull)), 1, false, 64},
      // More than the additional streams may hold together (64 MiB): refused
      // before any is decoded. Kept and decoded, these took 605 MiB and 8.5 s.
      {"200 additional streams of 3 MiB", ManyAdditionalStreams(200, 3 << 20), 1, false, 16},
      {"additional streams of 64 MiB + 1 together", ManyAdditionalStreams(65, (1 << 20) + 1), 1, false, 16},
      {"additional streams of 64 MiB together", ManyAdditionalStreams(64, 1 << 20), 0, true, 256},
  };
}

struct ChildRun {
  int exitCode = -1;
  long peakKiB = 0;
  double seconds = 0;
};

// Runs the native stub with the archive appended, in a fresh directory
// with a fresh TMPDIR, and takes the child's peak memory from wait4.
ChildRun RunNative(const std::string& name, const Bytes& archive, std::vector<std::string>& leftovers) {
  std::string work = LV_HOSTILE_WORK_DIR "/limits/" + name;
  fs::remove_all(work);
  fs::create_directories(work + "/tmp");
  std::ifstream stubFile(LV_E2E_NATIVE_STUB, std::ios::binary);
  Bytes image((std::istreambuf_iterator<char>(stubFile)), {});
  image.insert(image.end(), archive.begin(), archive.end());
  std::string installer = work + "/installer";
  {
    std::ofstream out(installer, std::ios::binary);
    out.write((const char*)image.data(), (std::streamsize)image.size());
  }
  fs::permissions(installer, fs::perms::owner_all);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", (work + "/tmp").c_str(), 1);
    if (chdir(work.c_str()) != 0) _exit(126);
    FILE* sink = std::freopen("/dev/null", "w", stderr);
    (void)sink;
    execl(installer.c_str(), installer.c_str(), (char*)nullptr);
    _exit(127);
  }
  ChildRun run;
  int status = 0;
  struct rusage usage;
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.peakKiB = usage.ru_maxrss;
  for (auto& entry : fs::directory_iterator(work + "/tmp")) leftovers.push_back(entry.path().string());
  for (auto& entry : fs::directory_iterator(work))
    if (entry.path().filename() != "tmp" && entry.path().filename() != "installer")
      leftovers.push_back(entry.path().string());
  fs::remove_all(work);
  return run;
}

TEST(ResourceLimits, NativeStubEndsWithoutACrash) {
  if (!fs::exists(LV_E2E_NATIVE_STUB)) GTEST_SKIP() << "no native stub";
  int index = 0;
  for (const LimitCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> leftovers;
    ChildRun run = RunNative("case-" + std::to_string(index++), c.archive, leftovers);
    std::printf("%-55s exit %d, peak %6.1f MiB, %.2f s\n", c.label, run.exitCode, run.peakKiB / 1024.0, run.seconds);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_LT((size_t)run.peakKiB, c.memoryBoundMiB * 1024);
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
  }
}

TEST(ResourceLimits, InProcessKeepsTheRules) {
  for (const LimitCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    FuzzOutcome outcome = FuzzArchive(c.archive.data(), c.archive.size());
    EXPECT_EQ(outcome == FuzzOutcome::Accepted, c.testModeAccepts);
  }
}

// The 32-bit stub cannot have 2 GiB of heap (which the native stub has,
// untouched): the allocation fails and ends the run through the failure
// routine. One 256 MiB dictionary's window fits and decodes, and so do
// three.
TEST(ResourceLimits, WineStubEndsFailedAllocationsThroughTheFailureRoutine) {
  InstallerHarness harness(Platform::Wine);
  if (!harness.Skip().empty()) GTEST_SKIP() << harness.Skip();
  struct Row {
    const char* label;
    Bytes archive;
    int exitCode;
    bool failureBox;
  };
  std::vector<Row> rows = {
      {"additional-2gib", ArchiveFromHeader(AdditionalStreamOf(0x7FFFFFFFull)), 1, true},
      {"additional-4gib", ArchiveFromHeader(AdditionalStreamOf(0xFFFFFFFFull)), 1, true},
      {"dictionary-256mib", OneFolderArchive([](RawFolder& f) { SetDictionary(f, 0x10000000); }), 0, false},
      {"three-256mib-windows", ThreeLargeWindows(), 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RunResult run = harness.Run(std::string("limits-") + row.label, row.archive);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.log;
    if (row.failureBox) {
      ASSERT_EQ(run.messages.size(), 1u) << run.log;
      EXPECT_EQ(run.messages[0], FailureBox());
    } else {
      EXPECT_TRUE(run.messages.empty()) << run.log;
    }
    EXPECT_TRUE(run.newTempEntries.empty());
    EXPECT_TRUE(run.workEntries.empty());
  }
}

}  // namespace
