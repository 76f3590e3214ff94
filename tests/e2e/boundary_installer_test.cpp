// End-to-end tests at the edges of what an installer may be: images past
// 2 GiB and 4 GiB, item names that Windows would turn into devices or
// alias, and paths outside the ANSI code page. Run natively and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/installer_fixture.h"
#include "tests/support/installer_harness.h"
#include "tests/support/sparse_installer.h"
#include "tests/support/test_bytes.h"
#include "tools/writer/archive_writer.h"

namespace fs = std::filesystem;

namespace {


class Boundary : public InstallerFixture {
 protected:
  WriterItem Setup() const { return FileEntry("setup.exe", harness->ProbeBytes()); }

  // Exit 1 after the failure box; setup.exe never ran and nothing is left.
  void ExpectCleanFailure(const RunResult& run) {
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_FALSE(run.report.present);
    ASSERT_FALSE(run.messages.empty()) << run.log;
    EXPECT_EQ(run.messages.back(), FailureBox());
    EXPECT_TRUE(run.newTempEntries.empty()) << run.newTempEntries.front();
    EXPECT_TRUE(run.workEntries.empty()) << run.workEntries.front();
  }
};

INSTANTIATE_TEST_SUITE_P(Native, Boundary, ::testing::Values(Platform::Native), PlatformName);
INSTANTIATE_TEST_SUITE_P(Wine, Boundary, ::testing::Values(Platform::Wine), PlatformName);

const uint64_t GiB = uint64_t(1) << 30;

}  // namespace

// Data and header behind a hole: past 2 GiB the image still unpacks (its
// positions are unsigned 32-bit); an archive that reaches 4 GiB cannot be
// read and the run ends cleanly.
TEST_P(Boundary, ImagesPast2GiBUnpackAndPast4GiBFailCleanly) {
  ArchiveContents contents;
  contents.items = {Setup(), FileEntry("far/data.bin", Bytes("read from beyond two gigabytes"))};
  const std::vector<uint8_t>& stub = harness->StubBytes();
  {
    SCOPED_TRACE("2 GiB + 1 MiB");
    RunResult run = harness->RunSparseImage(CaseName("2GiB"), HoleBeforePackStreams(stub, contents, 2 * GiB + (1 << 20)));
    ExpectCleanSuccess(run);
    auto found = run.report.entries.find("far\\data.bin");
    ASSERT_NE(found, run.report.entries.end());
    EXPECT_EQ(found->second.crc, HostCrc32(Bytes("read from beyond two gigabytes")));
  }
  {
    SCOPED_TRACE("a header offset past 4 GiB in a small image");
    SparseImage image = HoleBeforePackStreams(stub, contents, 4 * GiB + (1 << 20));
    image.holeSize = 1 << 20;
    ExpectCleanFailure(harness->RunSparseImage(CaseName("4GiBOffset"), image));
  }
  {
    SCOPED_TRACE("pack streams from 16 bytes below 4 GiB on");
    uint64_t hole = 4 * GiB - 16 - (stub.size() + 32);
    RunResult run = harness->RunSparseImage(CaseName("4GiBEdge"), HoleBeforePackStreams(stub, contents, hole));
    if (Wine()) {
      // Wine's loader refuses a file of 4 GiB or more before the stub runs.
      EXPECT_NE(run.exitCode, 0);
      EXPECT_FALSE(run.report.present);
      EXPECT_TRUE(run.newTempEntries.empty()) << run.newTempEntries.front();
    } else {
      ExpectCleanFailure(run);
    }
  }
}

// Names that Windows would open as a device or trim end the run before
// anything of the item is made, in both builds; names close to them unpack.
TEST_P(Boundary, DeviceAndTrimmedNamesAreRefused) {
  const char* refused[] = {"aux.txt", "NUL", "con", "COM1.log", "LPT\u00b9", "com\u00b2.txt", "nul .txt",
                           "dir/Prn.tar.gz", "CONOUT$", "ends-in-dot.", "ends-in-blank ", "dir./x.txt"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    ArchiveContents contents;
    contents.items = {FileEntry("before.txt", Bytes("written first")), Setup(), FileEntry(name, Bytes("device"))};
    RunResult run = harness->Run(CaseName(name), WriteArchive(contents));
    ExpectCleanFailure(run);
    EXPECT_EQ(run.messages, (std::vector<MessageBox>{ItemBox("Can not open output file"), FailureBox()})) << run.log;
  }
  const char* accepted[] = {"console.txt", "auxiliary", "com10", "a.b", "lpt", ".nul", "dir/nul_file"};
  ArchiveContents contents;
  contents.items = {Setup()};
  for (const char* name : accepted) contents.items.push_back(FileEntry(name, Bytes(name)));
  RunResult run = harness->Run(CaseName("accepted"), WriteArchive(contents));
  ExpectCleanSuccess(run);
  for (const char* name : accepted) {
    std::string key = name;
    for (char& c : key)
      if (c == '/') c = '\\';
    auto found = run.report.entries.find(key);
    ASSERT_NE(found, run.report.entries.end()) << name;
    EXPECT_EQ(found->second.crc, HostCrc32(Bytes(name))) << name;
  }
}

// An installer in a folder named outside the ANSI code page, and a
// temporary folder so named: the stub takes the short forms of those paths
// and runs as usual (natively the names are UTF-8 and need nothing).
TEST_P(Boundary, PathsOutsideTheCodePage) {
  ArchiveContents contents;
  contents.items = {Setup(), FileEntry("data.txt", Bytes("payload"))};
  std::vector<uint8_t> archive = WriteArchive(contents);
  {
    SCOPED_TRACE("installer folder");
    RunResult run = harness->Run("\u4e0b\u8f7d", archive);
    ExpectCleanSuccess(run);
    EXPECT_EQ(run.report.entries.count("data.txt"), 1u);
  }
  {
    SCOPED_TRACE("temporary folder");
    std::string temp = std::string(LV_E2E_WORK_DIR) + "/\u4e34\u65f6-" + (Wine() ? "wine" : "native");
    fs::remove_all(temp);
    fs::create_directories(temp);
    Launch launch;
    if (Wine()) {
      launch.exactCommandLine = "\"%s\"";
      launch.environment["LV_LAUNCH_TEMP"] = InstallerHarness::WindowsPath(temp);
    } else {
      launch.environment["TMPDIR"] = temp;
    }
    RunResult run = harness->Run(CaseName("temp"), archive, launch);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(run.messages.empty()) << run.log;
    ASSERT_TRUE(run.report.present) << run.log;
    EXPECT_EQ(run.report.entries.count("data.txt"), 1u);
    // Unpacked in the temporary folder, which is empty again. Under Wine
    // the stub sees the short form, in which every part of the work
    // directory that is not already an 8.3 name is renamed too: the path
    // is compared by its parts: on the drive of the work directory, one
    // part below the temporary folder (not the Windows directory).
    if (Wine()) {
      std::string root = InstallerHarness::WindowsPath(LV_E2E_WORK_DIR);
      auto parts = [](const std::string& path) { return std::count(path.begin(), path.end(), '\\'); };
      const std::string& current = run.report.currentDirectory;
      EXPECT_EQ(current.compare(0, 3, root, 0, 3), 0) << current;
      EXPECT_EQ(parts(current), parts(root) + 2) << current;
    } else {
      EXPECT_EQ(run.report.currentDirectory.rfind(temp + "/", 0), 0u) << run.report.currentDirectory;
    }
    EXPECT_TRUE(fs::is_empty(temp));
    fs::remove_all(temp);
  }
}
