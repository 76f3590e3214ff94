// lvpack's reader on installers past 2 GiB: a sparse one whose data and
// header lie behind a hole is listed, tested and extracted; a large file is
// packed without lvpack holding it; and, when LV_SLOW_TESTS=1, a real installer of about 2.3 GiB is packed from
// generated data and installed by the native stub, and so is a file of
// 1.5 GiB, in the memory of its dictionary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pack/pack_fixtures.h"
#include "tests/support/sparse_installer.h"
#include "tools/writer/archive_writer.h"

namespace fs = std::filesystem;

namespace {

const uint64_t GiB = uint64_t(1) << 30;

void WriteSparse(const std::string& path, const SparseImage& image) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, image.head.data(), image.head.size()), (ssize_t)image.head.size());
  ASSERT_GE(lseek(fd, (off_t)image.holeSize, SEEK_CUR), 0);
  ASSERT_EQ(write(fd, image.tail.data(), image.tail.size()), (ssize_t)image.tail.size());
  close(fd);
}

TEST(PackLarge, ReadsAnInstallerWhoseArchivePassesTwoGiB) {
  std::string work = FreshDirectory("large-sparse");
  ArchiveContents contents;
  contents.items.push_back(FileEntry("setup.exe", {'#', '!'}));
  contents.items.push_back(FileEntry("far/data.txt", std::vector<uint8_t>(5000, 'z')));
  std::string installer = work + "/installer";
  WriteSparse(installer, HoleBeforePackStreams(ReadBytes(LV_E2E_NATIVE_STUB), contents, 2 * GiB + 12345));

  ProgramResult listed = RunLvpack({"list", installer});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("far\\data.txt"), std::string::npos) << listed.out;
  ProgramResult tested = RunLvpack({"test", "-q", installer});
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  ProgramResult extracted = RunLvpack({"extract", "-q", installer, "-o", work + "/out"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(ReadBytes(work + "/out/far/data.txt"), std::vector<uint8_t>(5000, 'z'));

  // An image of 4 GiB or more is refused at once, by name.
  ASSERT_EQ(truncate(installer.c_str(), (off_t)(4 * GiB)), 0);
  ProgramResult refused = RunLvpack({"list", installer});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("4 GiB or more"), std::string::npos) << refused.err;
  fs::remove(installer);
}

// Incompressible bytes, fast: xorshift.
void WriteNoise(const std::string& path, uint64_t size, uint64_t seed) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::vector<uint64_t> block(1 << 17);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (uint64_t done = 0; done < size;) {
    for (uint64_t& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    size_t n = (size_t)std::min<uint64_t>(size - done, block.size() * 8);
    ASSERT_EQ(std::fwrite(block.data(), 1, n, out), n);
    done += n;
  }
  std::fclose(out);
}

std::string Checksums(const std::string& directory) {
  std::string command = "cd '" + directory + "' && cksum part*.bin";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  pclose(pipe);
  return text;
}

// The slow tests run only when LV_SLOW_TESTS=1.
bool SlowTestsOn() {
  const char* slow = std::getenv("LV_SLOW_TESTS");
  return slow && std::string(slow) == "1";
}

// A setup.exe for the native stub that writes the checksums of the
// unpacked part*.bin files to report.
void WriteSetupThatReports(const std::string& source, const std::string& report) {
  std::string script = "#!/bin/sh\ncksum part*.bin > '" + report + "'\n";
  WriteBytes(source + "/setup.exe", std::vector<uint8_t>(script.begin(), script.end()));
}

// Runs the installer natively with a fresh TMPDIR below work: it exits 0,
// its setup.exe reports the expected checksums, and nothing is left.
void ExpectInstallerReports(const std::string& installer, const std::string& work, const std::string& report,
                            const std::string& expected) {
  std::string temp = work + "/tmp";
  fs::create_directories(temp);
  ProgramResult run = RunProgram({installer}, {{"TMPDIR", temp}});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<uint8_t> got = ReadBytes(report);
  EXPECT_EQ(std::string(got.begin(), got.end()), expected);
  EXPECT_TRUE(ListDirectory(temp).empty());
}

// Five files of 470 MiB: an installer of about 2.3 GiB that lvpack builds,
// tests, and that the native stub unpacks and runs. Several minutes and
// about 5 GiB of disk; off unless LV_SLOW_TESTS=1.
TEST(PackLarge, RealInstallerBetweenTwoAndFourGiBInstalls) {
  if (!SlowTestsOn()) GTEST_SKIP() << "set LV_SLOW_TESTS=1 to run";
  std::string work = FreshDirectory("large-real");
  std::string source = work + "/source";
  fs::create_directories(source);
  for (int i = 0; i < 5; i++) WriteNoise(source + "/part" + std::to_string(i) + ".bin", 470ull << 20, i + 1);
  std::string report = work + "/report.txt";
  WriteSetupThatReports(source, report);
  std::string expected = Checksums(source);

  std::string installer = work + "/installer";
  ProgramResult created =
      RunLvpack({"create", "-q", "--level", "0", "--stub", LV_E2E_NATIVE_STUB, "-o", installer, source});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  ASSERT_GT(fs::file_size(installer), 2 * GiB);
  fs::remove_all(source);
  ProgramResult tested = RunLvpack({"test", "-q", installer});
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  ExpectInstallerReports(installer, work, report, expected);
  fs::remove_all(work);
}

// Compressible text, fast: decimal numbers, one a line.
void WriteNumbers(const std::string& path, uint64_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::string block;
  uint64_t n = 1, done = 0;
  while (done < size) {
    block.clear();
    while (block.size() < (1u << 20)) block += std::to_string(n++) + "\n";
    size_t take = (size_t)std::min<uint64_t>(size - done, block.size());
    ASSERT_EQ(std::fwrite(block.data(), 1, take, out), take);
    done += take;
  }
  std::fclose(out);
}

// An x86-64 program, fast: an ELF header whose one executable section,
// from 4 KiB on, is filled with calls to places in it between a few
// instruction bytes, so that BCJ2 moves every call's target out.
void WriteX86Program(const std::string& path, uint64_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  auto put = [](std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint64_t code = 4096;
  std::vector<uint8_t> block(code, 0);
  std::copy_n("\x7F" "ELF\x02\x01", 6, block.begin());
  put(block, 18, 62, 2);     // x86-64
  put(block, 0x28, 64, 8);   // section headers at 64
  put(block, 0x3A, 64, 2);   // of 64 bytes
  put(block, 0x3C, 1, 2);    // one
  put(block, 64 + 4, 1, 4);  // PROGBITS
  put(block, 64 + 8, 6, 8);  // alloc, exec
  put(block, 64 + 24, code, 8);
  put(block, 64 + 32, size - code, 8);
  ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), out), block.size());
  uint32_t x = 1;
  for (uint64_t done = code; done < size;) {
    block.assign(1 << 20, 0);
    for (size_t i = 0; i + 12 <= block.size(); i += 12) {
      x = x * 1103515245u + 12345u;
      uint64_t at = done + i;
      uint64_t target = code + (x >> 4) % (size - code);
      const uint8_t head[] = {0x48, 0x89, static_cast<uint8_t>(0xC0 + (x >> 29)), 0x8B, 0x45, 0x10, 0x90};
      std::copy(std::begin(head), std::end(head), block.begin() + i);
      block[i + 7] = 0xE8;
      put(block, i + 8, target - (at + 12), 4);
    }
    size_t n = (size_t)std::min<uint64_t>(size - done, block.size());
    ASSERT_EQ(std::fwrite(block.data(), 1, n, out), n);
    done += n;
  }
  std::fclose(out);
}

// A folder of one large file is coded as the file is read, and its coded
// bytes wait in a temporary file that goes with them: lvpack holds neither,
// and the installer unpacks to the same bytes. So too for an x86 program,
// whose BCJ2 streams are made again from the file for each of their coders.
TEST(PackLarge, OneLargeFileIsCodedAsItIsRead) {
  struct Case {
    const char* label;
    void (*write)(const std::string&, uint64_t);
    int bcj2Folders;
    uint64_t most;  // lvpack's peak: its coders and their buffers, well below the file
  } cases[] = {
      {"text", WriteNumbers, 0, (96ull << 20) / 3},
      // Three coders side by side, each with its reader's buffers.
      {"x86 program", WriteX86Program, 1, (96ull << 20) * 2 / 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string work = FreshDirectory("large-streamed");
    std::string source = work + "/source";
    fs::create_directories(source);
    const uint64_t size = 96ull << 20;
    c.write(source + "/part0.bin", size);
    std::string report = work + "/report.txt";
    WriteSetupThatReports(source, report);
    std::string expected = Checksums(source);

    fs::create_directories(work + "/out");
    std::string installer = work + "/out/installer";
    ProgramResult created = RunLvpack(
        {"create", "-q", "--json", "--level", "1", "--stub", LV_E2E_NATIVE_STUB, "-o", installer, source});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_NE(created.out.find("\"bcj2_folders\": " + std::to_string(c.bcj2Folders)), std::string::npos)
        << created.out;
    std::printf("%s: peak resident memory of lvpack: %.1f MiB\n", c.label, created.peakKiB / 1024.0);
    EXPECT_LT(created.peakKiB, (long)(c.most / 1024));
    EXPECT_EQ(ListDirectory(work + "/out"), std::vector<std::string>{"installer"});
    ExpectInstallerReports(installer, work, report, expected);
    fs::remove_all(work);
  }
}

// One file of 1.5 GiB, beyond what the stub could once hold in one piece:
// lvpack packs it with a 32 MiB dictionary, and the native stub unpacks it with the right bytes within
// the dictionary and 32 MiB. About a minute and 3 GiB of disk; off unless
// LV_SLOW_TESTS=1.
TEST(PackLarge, FileOfOneAndAHalfGiBInstallsInTheMemoryOfItsDictionary) {
  if (!SlowTestsOn()) GTEST_SKIP() << "set LV_SLOW_TESTS=1 to run";
  std::string work = FreshDirectory("large-file");
  std::string source = work + "/source";
  fs::create_directories(source);
  WriteNumbers(source + "/part0.bin", 1536ull << 20);
  std::string report = work + "/report.txt";
  WriteSetupThatReports(source, report);
  std::string expected = Checksums(source);

  std::string installer = work + "/installer";
  ProgramResult created = RunLvpack({"create", "-q", "--level", "1", "--dict", "32M", "--threads", "1", "--stub",
                                     LV_E2E_NATIVE_STUB, "-o", installer, source});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  fs::remove_all(source);

  std::string temp = work + "/tmp";
  fs::create_directories(temp);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("TMPDIR", temp.c_str(), 1);
    execl(installer.c_str(), installer.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::printf("peak resident memory of the stub: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  EXPECT_LT(usage.ru_maxrss, (32 + 32) * 1024);
  std::vector<uint8_t> got = ReadBytes(report);
  EXPECT_EQ(std::string(got.begin(), got.end()), expected);
  EXPECT_TRUE(ListDirectory(temp).empty());
  fs::remove_all(work);
}

}  // namespace
