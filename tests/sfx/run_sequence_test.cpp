// Whole runs as child processes: the stub without an archive, and the run
// sequence with test unpacking steps. Each run gets a private TMPDIR, so
// that any cab* directory left behind is seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

const char FailureLine[] =
    "Error of Unpacking: Unpacking failed\nFile corrupted or problems with temporary directory\n";

std::vector<std::string> CabEntries(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    std::string name = entry.path().filename();
    if (name.rfind("cab", 0) == 0) names.push_back(name);
  }
  return names;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class RunSequenceTest : public testing::Test {
 protected:
  ChildResult Probe(const std::string& mode, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {LV_RUN_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    env.push_back("TMPDIR=" + temp.path);
    env.push_back("LV_PROBE_MODE=" + mode);
    env.push_back("LV_PROBE_RECORD=" + record);
    return RunChild(LV_RUN_PROBE, argv, env);
  }
  ScratchDir temp;   // the runs' TMPDIR
  ScratchDir other;  // records and outside files
  std::string record = other / "record.txt";
};

}  // namespace

TEST_F(RunSequenceTest, StubWithoutArchiveFailsAndCleansUp) {
  ChildResult r = RunChild(LV_STUB_BINARY, {LV_STUB_BINARY, "/S"}, {"TMPDIR=" + temp.path});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, FailureLine);  // stderr is no terminal: no progress line
  EXPECT_TRUE(CabEntries(temp.path).empty());
}

// setup.exe receives exactly the stub's arguments, runs in the temporary
// directory, and the directory is gone afterwards; its own exit code (7) is
// not the stub's.
TEST_F(RunSequenceTest, SetupReceivesTheTailInTheTempDirectory) {
  const std::vector<std::vector<std::string>> table = {
      {},
      {"/S"},
      {"/D=C:\\Program Files\\X", "two words"},
      {"quote\"inside", "trailing\\", "back\\\\slashes\\\"", ""},
      {"\xC3\xA9t\xC3\xA9", "tab\there"},
  };
  for (const auto& args : table) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::filesystem::remove(record);
    ChildResult r = Probe("setup", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    for (const std::string& a : args) expected += "[" + a + "]\n";
    std::string got = ReadTextFile(record);
    size_t newline = got.find('\n');
    ASSERT_NE(newline, std::string::npos) << "setup.exe did not run";
    std::string cwd = got.substr(0, newline);
    EXPECT_EQ(got.substr(newline + 1), expected);
    EXPECT_EQ(cwd.rfind(temp.path + "/cab", 0), 0u) << cwd;
    EXPECT_TRUE(CabEntries(temp.path).empty());
  }
}

TEST_F(RunSequenceTest, LinkLeftBySetupIsNotFollowed) {
  std::string outside = other / "outside";
  std::filesystem::create_directory(outside);
  WriteTextFile(outside + "/precious.txt", "p");
  ChildResult r = Probe("setup", {}, {"LV_PROBE_OUTSIDE=" + outside});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(CabEntries(temp.path).empty());
  EXPECT_EQ(ReadTextFile(outside + "/precious.txt"), "p");
}

TEST_F(RunSequenceTest, NoSetupStillSucceeds) {
  ChildResult r = Probe("nosetup", {"/S"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(CabEntries(temp.path).empty());
}

TEST_F(RunSequenceTest, FailureRemovesWhatWasExtracted) {
  ChildResult r = Probe("fail", {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, FailureLine);
  std::string dir = ReadTextFile(record);
  EXPECT_EQ(dir.rfind(temp.path + "/cab", 0), 0u) << dir;
  EXPECT_TRUE(CabEntries(temp.path).empty());
}

TEST_F(RunSequenceTest, UnconvertibleNameDoesNotRestartTheFailure) {
  ChildResult r = Probe("badname", {});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Count(r.err, "Error of Unpacking"), 1u);
  // The name is passed over, so its directory stays; nothing else is lost.
  EXPECT_EQ(CabEntries(temp.path).size(), 1u);
}

TEST_F(RunSequenceTest, UnusableTempDirectoryFallsBack) {
  // TMPDIR names no directory: the fallback (here /tmp) serves.
  std::vector<std::string> env = {"TMPDIR=" + (other / "missing"), "LV_PROBE_MODE=setup", "LV_PROBE_RECORD=" + record};
  ChildResult r = RunChild(LV_RUN_PROBE, {LV_RUN_PROBE}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string got = ReadTextFile(record);
  EXPECT_EQ(got.rfind("/tmp/cab", 0), 0u) << got;
  struct stat st;
  EXPECT_NE(stat(got.substr(0, got.find('\n')).c_str(), &st), 0);
}

TEST_F(RunSequenceTest, TempPathTooLongFallsBack) {
  // A directory whose name leaves no room for the temporary name and
  // "\setup.exe" within 260 characters is not used: the fallback serves.
  std::string longPath = temp.path;
  while (longPath.size() < 250) {
    longPath += "/dddddddddddddddddddd";
    std::filesystem::create_directory(longPath);
  }
  std::vector<std::string> env = {"TMPDIR=" + longPath, "LV_PROBE_MODE=setup", "LV_PROBE_RECORD=" + record};
  ChildResult r = RunChild(LV_RUN_PROBE, {LV_RUN_PROBE}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadTextFile(record).rfind("/tmp/cab", 0), 0u);
  EXPECT_TRUE(CabEntries(longPath).empty());
}
