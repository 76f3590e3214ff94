// The POSIX platform layer: the Windows effects the stub relies on.
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_time.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drives the platform layer and checks its effects from outside, with plain POSIX calls on files
// in a scratch directory. Command lines need a real process, so those tests start the probe
// program, and LV_PROBE tells it whether to print its line, relay it or list its arguments. Encode
// must match the format the probe prints in its argv mode. Modes are read with lstat, so a link is
// never mistaken for its target.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  // Lies outside 07777, so a failed lstat equals no mode the next line can return.
  if (lstat(path.c_str(), &st) != 0) return 07777777;
  return st.st_mode & 07777;
}

std::string Encode(const std::vector<std::string>& args) {
  std::string out;
  // The length in front keeps empty arguments and boundaries visible: {"", "x"} becomes "0:1:x".
  for (const std::string& a : args) out += std::to_string(a.size()) + ":" + a;
  return out;
}

// Restores an environment variable when the test ends.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object. The old value is
  // copied before setenv or unsetenv can invalidate what getenv returned. A null value unsets the
  // variable.
  ScopedEnv(const char* name, const char* value) : name(name) {
    const char* old = getenv(name);
    had = old != nullptr;
    if (had) saved = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had)
      setenv(name, saved.c_str(), 1);
    else
      unsetenv(name);
  }

 private:
  const char* name;
  // Tells a variable that was unset from one that was empty; both leave saved empty.
  bool had;
  std::string saved;
};

}  // namespace

TEST(PlatformPosix, CommandLineQuotedByWindowsRules) {
  struct Case {
    std::vector<std::string> argv;  // argv[0] included
    const char* line;
  } cases[] = {
      {{"prog"}, "prog"},
      {{"prog", "/S"}, "prog /S"},
      {{"my prog", "a b"}, "\"my prog\" \"a b\""},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "c\"d"}, "prog \"c\\\"d\""},
      {{"prog", "e\\"}, "prog e\\"},
      {{"prog", "f\\ g\\"}, "prog \"f\\ g\\\\\""},
      {{"prog", "x\\\\\"y"}, "prog \"x\\\\\\\\\\\"y\""},
      {{"prog", "C:\\dir\\file"}, "prog C:\\dir\\file"},
      {{"prog", "tab\there"}, "prog \"tab\there\""},
      {{"a\"b c"}, "\"ab c\""},  // a program name cannot hold a quote
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.argv));
    ChildResult r = RunChild(LV_PLATFORM_PROBE, c.argv, {"LV_PROBE=cmdline"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.line);
  }
}

// GetCommandLine quotes, RunProcessAndWait splits: every argument arrives
// unchanged.
TEST(PlatformPosix, CommandLineRoundTrip) {
  const std::vector<std::vector<std::string>> table = {
      {},
      {"/S", "/D=C:\\Program Files\\App"},
      {"", "", "x"},
      {"\"", "\\", "\\\"", "\\\\\"\\\\", "a\"\"b", "\" \""},
      {"trailing\\\\", "mid\\dle", "\t", " lead", "trail "},
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\x01\x1f"},
  };
  for (const auto& args : table) {
    SCOPED_TRACE(testing::PrintToString(args));
    // The blank forces quotes around the program name, which the splitting side must then drop as
    // one word.
    std::vector<std::string> argv = {"probe name"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildResult r = RunChild(LV_PLATFORM_PROBE, argv, {"LV_PROBE=relay"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, Encode(args));
  }
}

TEST(PlatformPosix, SplitsHandWrittenCommandLines) {
  // Lines as a Windows caller might write them; quotes may open mid-word.
  struct Case {
    const char* line;
    // In the first line three backslashes precede a quote: two make one backslash and the third
    // makes the quote literal, giving a\"b.
    std::vector<std::string> args;
  } cases[] = {
      {"p a\\\\\\\"b", {"a\\\"b"}}, {"p \"a\"\"b\"", {"a\"b"}},
      {"p ab\"c d\"e", {"abc de"}}, {"p    spaced\t\targs  ", {"spaced", "args"}},
      {"\"p q\" x", {"x"}},         {"p \"unclosed arg", {"unclosed arg"}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string out = dir / "out";
    // The probe prints its argv; a shell redirects it into a file.
    std::string script = dir / "capture.sh";
    // "$@" in quotes hands the arguments on unchanged; bare, the shell would split them again at
    // blanks.
    WriteTextFile(script,
                  std::string("#!/bin/sh\nLV_PROBE=argv exec ") + LV_PLATFORM_PROBE + " \"$@\" > " + out + "\n");
    // The table's strings are constants, so the call gets a writable copy.
    std::string line = c.line;
    ASSERT_TRUE(plat::RunProcessAndWait(script.c_str(), line.data()));
    EXPECT_EQ(ReadTextFile(out), Encode(c.args));
  }
}

TEST(PlatformPosix, RunGivesTheOwnerExecuteBitAndReportsMissingFiles) {
  ScratchDir dir;
  std::string setup = dir / "setup.exe";
  // The file it leaves beside itself proves that the script ran, apart from the return value.
  WriteTextFile(setup, "#!/bin/sh\ntouch \"$0.ran\"\n");
  chmod(setup.c_str(), 0644);
  std::string line = "setup.exe";
  // The system's own form of the path, with a backslash.
  std::string systemPath = dir.path + "\\setup.exe";
  EXPECT_TRUE(plat::RunProcessAndWait(systemPath.c_str(), line.data()));
  // 0644 gains 0100 only; group and others get no execute bit.
  EXPECT_EQ(ModeOf(setup), 0744u);
  EXPECT_EQ(access((setup + ".ran").c_str(), F_OK), 0);
  std::string missing = dir / "missing.exe";
  EXPECT_FALSE(plat::RunProcessAndWait(missing.c_str(), line.data()));
}

TEST(PlatformPosix, AttributesMapToModes) {
  ScratchDir dir;
  std::string file = dir / "f";
  WriteTextFile(file, "x");
  chmod(file.c_str(), 0664);
  struct Case {
    // With AttributeUnixExtension the upper 16 bits carry a Unix mode that replaces the old one.
    // AttributeReadOnly then clears every write bit: 0755 becomes 0555. Without either flag the
    // owner can write afterwards: 0444 becomes 0644.
    uint32_t attributes;
    mode_t before, after;
  } cases[] = {
      {plat::AttributeReadOnly, 0664, 0444},
      {plat::AttributeNormal, 0444, 0644},
      {plat::AttributeArchive, 0640, 0640},
      {plat::AttributeUnixExtension | (0755u << 16), 0600, 0755},
      {plat::AttributeUnixExtension | plat::AttributeReadOnly | (0755u << 16), 0600, 0555},
      {plat::AttributeUnixExtension | (0100640u << 16), 0600, 0640},  // file type bits ignored
  };
  // By path, and through a handle open for writing, alike.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attributes);
    chmod(file.c_str(), c.before);
    EXPECT_TRUE(plat::SetFileAttributes(file.c_str(), c.attributes));
    EXPECT_EQ(ModeOf(file), c.after);
    // Opening for writing needs the owner's write bit, so 0444 is raised to 0644 for the open. The
    // open handle outlives the change back to the mode under test.
    chmod(file.c_str(), c.before | 0200);
    plat::Handle handle = plat::CreateFile(file.c_str(), plat::GenericWrite, 0, plat::OpenExisting, 0);
    ASSERT_NE(handle, plat::InvalidHandle);
    chmod(file.c_str(), c.before);
    EXPECT_TRUE(plat::SetFileTimeAndAttributes(handle, nullptr, c.attributes));
    EXPECT_EQ(ModeOf(file), c.after);
    plat::CloseHandle(handle);
  }
  EXPECT_FALSE(plat::SetFileTimeAndAttributes(plat::InvalidHandle, nullptr, plat::AttributeNormal));
  // A link is not followed: its target keeps its mode.
  chmod(file.c_str(), 0600);
  std::string link = dir / "link";
  symlink(file.c_str(), link.c_str());
  EXPECT_TRUE(plat::SetFileAttributes(link.c_str(), plat::AttributeReadOnly));
  EXPECT_EQ(ModeOf(file), 0600u);
  // A read-only file is neither deleted nor opened for writing.
  chmod(file.c_str(), 0444);
  // POSIX itself asks for write permission on the directory, not on the file, so this refusal has
  // to come from the platform layer.
  EXPECT_FALSE(plat::DeleteFile(file.c_str()));
  EXPECT_EQ(plat::CreateFile(file.c_str(), plat::GenericWrite, 0, plat::OpenExisting, 0), plat::InvalidHandle);
  plat::SetFileAttributes(file.c_str(), plat::AttributeNormal);
  EXPECT_TRUE(plat::DeleteFile(file.c_str()));
  // A directory made read-only gets its owner's full access back.
  std::string sub = dir / "sub";
  mkdir(sub.c_str(), 0500);
  EXPECT_TRUE(plat::SetFileAttributes(sub.c_str(), plat::AttributeNormal));
  EXPECT_EQ(ModeOf(sub), 0700u);
  // The read-only attribute does not close a directory to its entries.
  EXPECT_TRUE(plat::SetFileAttributes(sub.c_str(), plat::AttributeReadOnly | plat::AttributeDirectory));
  EXPECT_EQ(ModeOf(sub), 0700u);
}

TEST(PlatformPosix, PrivateDirectoriesAndLinks) {
  ScratchDir dir;
  std::string made = dir / "cabdir";
  ASSERT_TRUE(plat::CreatePrivateDirectory(made.c_str()));
  EXPECT_EQ(ModeOf(made), 0700u);
  // Creation fails on an existing name, so success means that this call made the directory.
  EXPECT_FALSE(plat::CreatePrivateDirectory(made.c_str()));
  EXPECT_EQ(plat::GetLastError(), plat::ErrorAlreadyExists);
  std::string dangling = dir / "dangling";
  symlink((dir / "nowhere").c_str(), dangling.c_str());
  // The link's own name counts as taken; the missing target must not be created through it.
  EXPECT_FALSE(plat::CreatePrivateDirectory(dangling.c_str()));
  EXPECT_EQ(access((dir / "nowhere").c_str(), F_OK), -1);
  EXPECT_FALSE(plat::RemoveLink(made.c_str()));  // no link: left alone
  EXPECT_TRUE(plat::RemoveLink(dangling.c_str()));
  EXPECT_TRUE(plat::RemoveDirectory(made.c_str()));
}

TEST(PlatformPosix, TempPath) {
  struct Case {
    const char* tmpdir;  // null: unset
    // Trailing slashes give way to a single backslash, so "/" alone becomes "\". An unset, empty
    // or relative TMPDIR falls back to /tmp.
    const char* expected;
  } cases[] = {
      {nullptr, "/tmp\\"}, {"/var/tmp", "/var/tmp\\"}, {"/var/tmp//", "/var/tmp\\"},
      {"/", "\\"},         {"relative/dir", "/tmp\\"}, {"", "/tmp\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
    ScopedEnv env("TMPDIR", c.tmpdir);
    char buffer[plat::MaxPath];
    uint32_t n = plat::GetTempPath(plat::MaxPath, buffer);
    EXPECT_STREQ(buffer, c.expected);
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(n, strlen(c.expected));
  }
  std::string tooLong = "/" + std::string(300, 'x');
  ScopedEnv env("TMPDIR", tooLong.c_str());
  char buffer[plat::MaxPath];
  // A path too long for the buffer gives 0, not a shortened path.
  EXPECT_EQ(plat::GetTempPath(plat::MaxPath, buffer), 0u);
  char small[4];
  EXPECT_EQ(plat::GetModuleFileName(small, sizeof(small)), 0u);
}

TEST(PlatformPosix, FindPatternsAndTimes) {
  ScratchDir dir;
  WriteTextFile(dir / "a.txt", "1");
  WriteTextFile(dir / "b.txt", "22");
  WriteTextFile(dir / "c.bin", "333");
  plat::FindData entry;
  std::vector<std::string> names;
  plat::Handle find = plat::FindFirstFile((dir.path + "\\*.txt").c_str(), &entry);
  ASSERT_NE(find, plat::InvalidHandle);
  do names.push_back(entry.name);
  while (plat::FindNextFile(find, &entry));
  plat::FindClose(find);
  // Directory order is not fixed, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt"}));
  struct stat st;
  stat((dir / "c.bin").c_str(), &st);
  find = plat::FindFirstFile((dir.path + "\\c.bin").c_str(), &entry);
  ASSERT_NE(find, plat::InvalidHandle);
  plat::FindClose(find);
  // The high half is widened before the shift, which would otherwise be by the full width of a
  // 32-bit value.
  uint64_t ticks = ((uint64_t)entry.lastWriteTime.high << 32) | entry.lastWriteTime.low;
  // The division drops fractions of a second, and the subtraction moves the count to the Unix
  // epoch.
  EXPECT_EQ(ticks / FileTimeTicksPerSecond - UnixEpochFileTimeSeconds, (uint64_t)st.st_mtime);
  EXPECT_EQ(entry.sizeLow, 3u);
  EXPECT_EQ(entry.attributes & 0xFFFFu, plat::AttributeArchive | plat::AttributeUnixExtension);
  // The upper half holds the whole st_mode, file type bits included: a regular file with mode 0600
  // gives 0100600.
  EXPECT_EQ(entry.attributes >> 16, (uint32_t)(st.st_mode & 0xFFFF));
}
