// Ctrl-C during lvpack create and extract: SIGINT sent at many moments of
// a run must end it promptly with exit code 130 (or let a finished run end
// with 0) and leave no partial output.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/pack/pack_fixtures.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

// Handed to posix_spawn so that lvpack runs with the test's own environment.
extern char** environ;

namespace {

// The defaults also stand for a run that could not be started, so exitCode means something only
// when exited is true.
struct Interrupted {
  bool exited = false;  // false: still running 10 s after the signal (killed)
  int exitCode = -1;    // 128 + signal when the signal ended it unhandled
};

// Starts lvpack with args, sends SIGINT after delay and waits for its end.
Interrupted RunAndInterrupt(const std::vector<std::string>& args, std::chrono::milliseconds delay) {
  std::vector<std::string> argv = {LV_PACK_LVPACK};
  argv.insert(argv.end(), args.begin(), args.end());
  // posix_spawn wants a null-terminated array of mutable pointers. They point into the strings of
  // argv, which must not change from here until the spawn.
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  Interrupted result;
  int error = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // pid is set only by a successful spawn, so this return has to come before the kill.
  if (error != 0) return result;
  std::this_thread::sleep_for(delay);
  // A child that has already ended keeps its pid until it is waited for, so a late signal cannot
  // reach another process.
  kill(pid, SIGINT);
  int status = 0;
  if (!WaitForChild(pid, std::chrono::seconds(10), status)) return result;
  result.exited = true;
  // SIGINT is signal 2, so a child killed by it gives 128 + 2 = 130, the same number as one that
  // exits with 130 itself.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Milliseconds, in ascending order: the extract test stops at the first delay above 650 and so
// uses 13 of the 16.
const int Delays[] = {0, 2, 5, 10, 20, 40, 70, 100, 150, 220, 300, 450, 650, 900, 1300, 2000};

std::string Text(size_t size, uint32_t seed) {
  std::string text;
  uint32_t x = seed;
  while (text.size() < size) {
    // Unsigned arithmetic wraps at 32 bits, so a seed gives the same text on each run. Seed 0
    // makes x 12345: x >> 20 is 0 and bit 8 is clear, which appends "word0 ". The last word is
    // kept whole, so the text can pass size by up to 8 bytes.
    x = x * 1103515245u + 12345u;
    text += "word" + std::to_string(x >> 20) + (x & 0x100 ? "\n" : " ");
  }
  return text;
}

TEST(PackInterrupt, CreateEndsAt130AndLeavesNothing) {
  std::string work = FreshDirectory("interrupt-create");
  std::vector<TreeEntry> tree = {{"setup.exe", false, "#!/bin/sh\n"}};
  for (int i = 0; i < 6; i++) tree.push_back({"data/part" + std::to_string(i) + ".txt", false, Text(3 << 20, i)});
  MakeTree(work + "/source", tree);
  for (int delay : Delays) {
    SCOPED_TRACE("SIGINT after " + std::to_string(delay) + " ms");
    std::string out = work + "/out";
    // Each round starts with an empty directory, so whatever is listed afterwards, under any name,
    // was left by this run.
    fs::remove_all(out);
    fs::create_directories(out);
    Interrupted run = RunAndInterrupt(
        {"create", "-q", "--threads", "2", "--stub", LV_E2E_NATIVE_STUB, "-o", out + "/installer", work + "/source"},
        std::chrono::milliseconds(delay));
    ASSERT_TRUE(run.exited) << "lvpack did not end after SIGINT";
    std::vector<std::string> left = ListDirectory(out);
    if (run.exitCode == 0) {
      EXPECT_EQ(left, std::vector<std::string>{"installer"});
    } else {
      EXPECT_EQ(run.exitCode, 130);
      // Interrupted after the installer was complete and in place, or
      // before: never a temporary file.
      if (!left.empty()) {
        EXPECT_EQ(left, std::vector<std::string>{"installer"});
        EXPECT_EQ(RunLvpack({"test", "-q", out + "/installer"}).exitCode, 0);
      }
    }
  }
}

TEST(PackInterrupt, ExtractEndsAt130AndLeavesNothing) {
  std::string work = FreshDirectory("interrupt-extract");
  std::vector<TreeEntry> tree = {{"setup.exe", false, "#!/bin/sh\n"}};
  for (int i = 0; i < 40; i++)
    tree.push_back({"dir" + std::to_string(i % 5) + "/part" + std::to_string(i) + ".txt", false, Text(1 << 20, i)});
  MakeTree(work + "/source", tree);
  std::string installer = work + "/installer";
  // Packed once, without a signal, and read by all the rounds below.
  ProgramResult created =
      RunLvpack({"create", "-q", "--level", "1", "--stub", LV_E2E_NATIVE_STUB, "-o", installer, work + "/source"});
  ASSERT_EQ(created.exitCode, 0) << created.err;
  for (int delay : Delays) {
    if (delay > 650) break;
    SCOPED_TRACE("SIGINT after " + std::to_string(delay) + " ms");
    std::string out = work + "/out";
    // out is not made again: lvpack has to create both out and inner, and an interrupted run must
    // take both away.
    fs::remove_all(out);
    Interrupted run =
        RunAndInterrupt({"extract", "-q", installer, "-o", out + "/inner"}, std::chrono::milliseconds(delay));
    ASSERT_TRUE(run.exited) << "lvpack did not end after SIGINT";
    if (run.exitCode == 0) {
      // A finished run is checked by its number of entries, not by their contents.
      EXPECT_EQ(ReadTree(out + "/inner").size(), ReadTree(work + "/source").size());
    } else {
      EXPECT_EQ(run.exitCode, 130);
      // The streamed message is evaluated only on failure, so a directory that is gone is not
      // listed.
      EXPECT_FALSE(PathExists(out)) << ListDirectory(out).size() << " entries left";
    }
  }
}

}  // namespace
