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

// A folder of one large file is coded as the file is read, and its coded
// bytes wait in a temporary file that goes with them: lvpack holds neither,
// and the installer unpacks to the same bytes.
TEST(PackLarge, OneLargeFileIsCodedAsItIsRead) {
  std::string work = FreshDirectory("large-streamed");
  std::string source = work + "/source";
  fs::create_directories(source);
  const uint64_t size = 96ull << 20;
  WriteNumbers(source + "/part0.bin", size);
  std::string report = work + "/report.txt";
  WriteSetupThatReports(source, report);
  std::string expected = Checksums(source);

  fs::create_directories(work + "/out");
  std::string installer = work + "/out/installer";
  ProgramResult created =
      RunLvpack({"create", "-q", "--level", "1", "--stub", LV_E2E_NATIVE_STUB, "-o", installer, source});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  std::printf("peak resident memory of lvpack: %.1f MiB\n", created.peakKiB / 1024.0);
  // The coder, its buffers and lvpack's own: well below the file.
  EXPECT_LT(created.peakKiB, (long)(size / 1024 / 3));
  EXPECT_EQ(ListDirectory(work + "/out"), std::vector<std::string>{"installer"});
  ExpectInstallerReports(installer, work, report, expected);
  fs::remove_all(work);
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
