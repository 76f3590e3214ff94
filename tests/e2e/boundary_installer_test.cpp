// End-to-end tests at the edges of what an installer may be: images past
// 2 GiB and 4 GiB, item names that Windows would turn into devices or
// alias, names of every script and paths beyond 260 characters, whatever
// the code page. Run natively and under Wine (at code pages 1252 and 932).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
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

// The code pages the Wine runs are made at, through the locale Wine takes
// its own from; natively one run without a locale of its own.
struct CodePage {
  const char* label;
  const char* locale;
};
std::vector<CodePage> CodePages(bool wine) {
  if (!wine) return {{"native", nullptr}};
  return {{"cp1252", "en_US.UTF-8"}, {"cp932", "ja_JP.UTF-8"}};
}
Launch InLocale(const CodePage& codePage) {
  Launch launch;
  if (codePage.locale) {
    launch.environment["LANG"] = codePage.locale;
    launch.environment["LC_ALL"] = codePage.locale;
  }
  return launch;
}

// A path of more than 300 characters in parts of 50.
std::string LongPath(const std::string& top) {
  std::string path = top;
  for (int part = 0; path.size() < 300; part++) path += "/" + std::to_string(part) + std::string(48, 'p');
  return path;
}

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
    RunResult run =
        harness->RunSparseImage(CaseName("2GiB"), HoleBeforePackStreams(stub, contents, 2 * GiB + (1 << 20)));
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
  std::vector<std::string> refused = {
      "aux.txt",        "NUL",     "con",          "COM1.log",       "LPT\u00b9", "com\u00b2.txt", "nul .txt",
      "dir/Prn.tar.gz", "CONOUT$", "ends-in-dot.", "ends-in-blank ", "dir./x.txt"};
  // Paths so long that the stub hands them over in the \\?\ form, which
  // leaves names as they are: the same names, and the other refused paths,
  // are refused there too.
  for (const char* tail :
       {"/CON.txt", "/ends-in-dot.", "/ends-in-blank ", "./x.txt", "/../../evil.txt", "/a:b", "/C:\\evil"})
    refused.push_back(LongPath("long") + tail);
  int caseNumber = 0;
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    ArchiveContents contents;
    contents.items = {FileEntry("before.txt", Bytes("written first")), Setup(), FileEntry(name, Bytes("device"))};
    RunResult run = harness->Run(CaseName(std::to_string(caseNumber++)), WriteArchive(contents));
    ExpectCleanFailure(run);
    EXPECT_EQ(run.messages, (std::vector<MessageBox>{ItemBox("Can not open output file", name), FailureBox()}))
        << run.log;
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

// Names of every script arrive exactly as stored, whatever the code page:
// Latin-1, Cyrillic, Greek, CJK, an emoji (a surrogate pair), fullwidth
// punctuation, names that differ in case alone in two folders, a path of
// more than 300 characters and one 40 levels deep.
TEST_P(Boundary, EveryNameArrivesExactly) {
  std::string deep;
  for (int level = 1; level <= 40; level++) deep += "d" + std::to_string(level) + "/";
  const std::vector<std::string> names = {
      "Gr\u00fc\u00dfe-\u00c4\u00f6\u00fc.txt",
      "\u041a\u0438\u0440\u0438\u043b\u043b\u0438\u0446\u0430/\u0444\u0430\u0439\u043b.txt",
      "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u03b1\u03c1\u03c7\u03b5\u03af\u03bf.txt",
      "\u65e5\u672c\u8a9e/\u30d5\u30a1\u30a4\u30eb-\u4e0b\u8f7d.txt",
      "emoji/\U0001F600 smile.txt",
      "\uFF0E\uFF0E\uFF3Cfullwidth.txt",
      "one/Name.txt",
      "two/NAME.txt",
      LongPath("long") + "/end.txt",
      deep + "deep.txt",
  };
  ArchiveContents contents;
  contents.items = {Setup()};
  for (const std::string& name : names) contents.items.push_back(FileEntry(name, Bytes("content of " + name)));
  std::vector<uint8_t> archive = WriteArchive(contents);
  for (const CodePage& codePage : CodePages(Wine())) {
    SCOPED_TRACE(codePage.label);
    RunResult run = harness->Run(CaseName(codePage.label), archive, InLocale(codePage));
    ExpectCleanSuccess(run);
    size_t files = 0;
    for (const auto& [name, entry] : run.report.entries) files += entry.type == 'f';
    EXPECT_EQ(files, names.size() + 1);
    for (const std::string& name : names) {
      std::string stored = name;
      std::replace(stored.begin(), stored.end(), '/', '\\');
      auto found = run.report.entries.find(stored);
      ASSERT_NE(found, run.report.entries.end()) << name;
      EXPECT_EQ(found->second.crc, HostCrc32(Bytes("content of " + name))) << name;
    }
  }
}

// An installer in a folder named outside the code page, and a temporary
// folder so named: the stub runs there as usual, at either code page, and
// leaves the temporary folder empty.
TEST_P(Boundary, PathsOutsideTheCodePage) {
  ArchiveContents contents;
  contents.items = {Setup(), FileEntry("data.txt", Bytes("payload"))};
  std::vector<uint8_t> archive = WriteArchive(contents);
  for (const CodePage& codePage : CodePages(Wine())) {
    SCOPED_TRACE(codePage.label);
    {
      SCOPED_TRACE("installer folder");
      RunResult run = harness->Run(std::string("\u4e0b\u8f7d-") + codePage.label, archive, InLocale(codePage));
      ExpectCleanSuccess(run);
      EXPECT_EQ(run.report.entries.count("data.txt"), 1u);
    }
    SCOPED_TRACE("temporary folder");
    std::string temp = std::string(LV_E2E_WORK_DIR) + "/\u4e34\u65f6-" + (Wine() ? "wine-" : "") + codePage.label;
    fs::remove_all(temp);
    fs::create_directories(temp);
    Launch launch = InLocale(codePage);
    if (Wine()) {
      launch.exactCommandLine = "\"%s\"";
      launch.environment["LV_LAUNCH_TEMP"] = InstallerHarness::WindowsPath(temp);
    } else {
      launch.environment["TMPDIR"] = temp;
    }
    RunResult run = harness->Run(CaseName(codePage.label), archive, launch);
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(run.messages.empty()) << run.log;
    ASSERT_TRUE(run.report.present) << run.log;
    EXPECT_EQ(run.report.entries.count("data.txt"), 1u);
    // Unpacked in a directory of its own right in the temporary folder,
    // which is empty again.
    std::string expected = Wine() ? InstallerHarness::WindowsPath(temp) + "\\cab" : temp + "/cab";
    EXPECT_EQ(run.report.currentDirectory.rfind(expected, 0), 0u) << run.report.currentDirectory;
    EXPECT_TRUE(fs::is_empty(temp));
    fs::remove_all(temp);
  }
}

// A temporary folder on a mount point, whose ".." Wine lists as a reparse
// point: the removal passes over "." and ".." before anything else and
// removes nothing but the run's own directory and what it holds.
TEST_P(Boundary, TemporaryFolderOnAMountPointStays) {
  if (!Wine()) GTEST_SKIP() << "natively covered by the removal's own tests";
  const std::string mountPoint = "/dev/shm";
  struct stat top, parent;
  if (stat(mountPoint.c_str(), &top) != 0 || stat((mountPoint + "/..").c_str(), &parent) != 0 ||
      top.st_dev == parent.st_dev || access(mountPoint.c_str(), W_OK) != 0)
    GTEST_SKIP() << mountPoint << " is no writable mount point here";
  ArchiveContents contents;
  contents.items = {Setup(), FileEntry("sub/data.txt", Bytes("payload"))};
  Launch launch;
  launch.exactCommandLine = "\"%s\"";
  launch.environment["LV_LAUNCH_TEMP"] = InstallerHarness::WindowsPath(mountPoint);
  RunResult run = harness->Run(CaseName("mount"), WriteArchive(contents), launch);
  EXPECT_EQ(run.exitCode, 0) << run.log;
  ASSERT_TRUE(run.report.present) << run.log;
  std::string cab = run.report.currentDirectory.substr(run.report.currentDirectory.rfind('\\') + 1);
  EXPECT_FALSE(fs::exists(mountPoint + "/" + cab));
  // Every directory removed is the run's own or lies below it.
  static const std::regex removal(R"re(Call KERNEL32\.RemoveDirectoryW\([0-9a-f]+ L"((?:[^"\\]|\\.)*)")re");
  std::string own = InstallerHarness::WindowsPath(mountPoint) + "\\" + cab;
  int removals = 0;
  for (std::sregex_iterator m(run.log.begin(), run.log.end(), removal), end; m != end; ++m, removals++) {
    std::string path;
    for (size_t i = 0; i < (*m)[1].str().size(); i++) {
      const std::string& escaped = (*m)[1].str();
      if (escaped[i] == '\\' && i + 1 < escaped.size()) i++;
      path += escaped[i];
    }
    EXPECT_EQ(path.rfind(own, 0), 0u) << path;
    EXPECT_EQ(path.find("\\.."), std::string::npos) << path;
  }
  EXPECT_GE(removals, 2) << run.log;
}
