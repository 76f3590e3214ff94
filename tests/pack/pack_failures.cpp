// lvpack's refusals and its choices, through the program itself: trees and
// installers it must refuse (exit code 1, a clear message, no partial
// output), usage errors (exit code 2), damaged installers and paths that
// would leave the output directory; and what it decides on its own: BCJ2
// for x86 code only, names in an additional stream when that is smaller,
// the same bytes for the same tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/pack/pack_fixtures.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/test_corpus.h"
#include "tools/lvpack/lvpack_installer_file.h"
#include "tools/writer/archive_writer.h"

namespace fs = std::filesystem;

namespace {

// The path comes from a build definition. Most cases hand it to lvpack with --stub, and
// InstallerOf reads its bytes and puts an archive behind them, so the installers made here use a
// stub for the host.
const std::string NativeStub = LV_E2E_NATIVE_STUB;

// Parent directories are made on the way, so a case can name a nested path directly. The bytes are
// copied by the string's length, so zeros inside a synthetic program survive.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A tree that packs, to be spoilt by each case.
std::string GoodTree(const std::string& work) {
  std::string source = work + "/source";
  // Starting from nothing means a second call with the same work directory gives the same tree
  // again, free of what a case added to it.
  fs::remove_all(source);
  // The two files hold 10 and 4 bytes. SummaryJsonAndVerbose counts on that total of 14 and on two
  // files and one directory, so a change to this tree must be carried over there.
  WriteText(source + "/setup.exe", "#!/bin/sh\n");
  WriteText(source + "/data/file.txt", "data");
  return source;
}

// One way to spoil a good tree or the command line, and the words the refusal must contain. An
// entry needs only one reason to fail, because exit code 1 alone would not show which check
// refused it.
struct CreateFailure {
  const char* name;
  // Runs after GoodTree and before lvpack. It gets the work directory too, because a made-up stub
  // must lie beside the source tree, not inside it.
  std::function<void(const std::string& source, const std::string& work)> spoil;
  // A leading '@' stands for the work directory, which does not exist yet when the table is built.
  // These arguments follow the usual --stub, so a case with its own stub relies on the later
  // option taking effect.
  std::vector<std::string> extraArgs;
  const char* message;  // part of the error line
};

TEST(PackFailures, CreateRefusesAndLeavesNoOutput) {
  const CreateFailure cases[] = {
      {"NoSetup", [](const std::string& s, const std::string&) { fs::remove(s + "/setup.exe"); }, {}, "no setup.exe"},
      {"SetupInOtherCase",
       [](const std::string& s, const std::string&) { fs::rename(s + "/setup.exe", s + "/Setup.EXE"); },
       {},
       "rename it"},
      {"SetupIsADirectory",
       [](const std::string& s, const std::string&) {
         // The file has to go first, since a directory cannot be made under a name that is taken.
         // The entry then exists under the right name but is of the wrong kind.
         fs::remove(s + "/setup.exe");
         fs::create_directory(s + "/setup.exe");
       },
       {},
       "no setup.exe"},
      {"Colon",
       [](const std::string& s, const std::string&) { WriteText(s + "/a:b.txt", ""); },
       {},
       "refuses this name"},
      {"QuestionMark", [](const std::string& s, const std::string&) { WriteText(s + "/why?.txt", ""); }, {}, "refuses"},
      {"Star", [](const std::string& s, const std::string&) { WriteText(s + "/data/*.txt", ""); }, {}, "refuses"},
      {"AngleBracket", [](const std::string& s, const std::string&) { WriteText(s + "/<in>", ""); }, {}, "refuses"},
      {"Quote", [](const std::string& s, const std::string&) { WriteText(s + "/say\"so\"", ""); }, {}, "refuses"},
      {"Pipe", [](const std::string& s, const std::string&) { WriteText(s + "/a|b", ""); }, {}, "refuses"},
      {"ControlCharacter",
       [](const std::string& s, const std::string&) { WriteText(s + "/bell\x07", ""); },
       {},
       "refuses"},
      {"Backslash", [](const std::string& s, const std::string&) { WriteText(s + "/a\\b", ""); }, {}, "backslash"},
      {"NotUtf8",
       [](const std::string& s, const std::string&) { WriteText(s + "/caf\xE9.txt", ""); },
       {},
       "not valid UTF-8"},
      {"NamesDifferInCaseAlone",
       [](const std::string& s, const std::string&) { WriteText(s + "/DATA/File.TXT", ""); },
       {},
       "does not tell these names apart"},
      {"NamesDifferInCaseBeyondLatin1",
       [](const std::string& s, const std::string&) {
         // U+0160 and U+0161 are the capital and small form of one letter. Both lie above U+00FF,
         // so a comparison that folds case for ASCII or Latin-1 alone would let the pair through.
         WriteText(s + "/data/\u0160ablona.txt", "");
         WriteText(s + "/data/\u0161ablona.txt", "");
       },
       {},
       "does not tell these names apart"},
      {"DanglingLink",
       [](const std::string& s, const std::string&) { fs::create_symlink("nowhere", s + "/link"); },
       {},
       "a dangling symbolic link"},
      {"LinkLoop",
       [](const std::string& s, const std::string&) { fs::create_directory_symlink("..", s + "/data/up"); },
       {},
       "loops"},
      {"Fifo",
       [](const std::string& s, const std::string&) { mkfifo((s + "/pipe").c_str(), 0644); },
       {},
       "not a regular file"},
      {"FileOf4GiB",
       [](const std::string& s, const std::string&) {
         // Opened with O_CREAT and never written to: ftruncate alone gives the file its length.
         int fd = open((s + "/huge.bin").c_str(), O_WRONLY | O_CREAT, 0644);
         // The size is 4294967296, one more than the largest 32-bit number, so this tests the
         // bound itself and not some size well past it. The cast matters: shifting a plain int by
         // 32 is undefined.
         ASSERT_EQ(ftruncate(fd, off_t(1) << 32), 0);  // sparse: takes no disk space
         close(fd);
       },
       {},
       "4 GiB or more"},
      {"StubHoldsAnArchive",
       [](const std::string&, const std::string& w) {
         // A real stub with an empty archive behind it. It still passes as a program, so the
         // refusal can come only from the archive found in it, unlike the plain text file of the
         // next case.
         std::vector<uint8_t> stub = ReadBytes(NativeStub);
         std::vector<uint8_t> archive = WriteArchive(ArchiveContents());
         stub.insert(stub.end(), archive.begin(), archive.end());
         WriteBytes(w + "/fake-stub", stub);
       },
       {"--stub", "@/fake-stub"},
       "already holds an archive"},
      {"StubIsNoProgram",
       [](const std::string&, const std::string& w) { WriteText(w + "/fake-stub", "text"); },
       {"--stub", "@/fake-stub"},
       "not a program"},
      {"ResourcesForANativeStub",
       [](const std::string&, const std::string&) {},
       {"--version-info", "ProductName=x"},
       "need a Windows (PE) stub"},
  };
  for (const CreateFailure& c : cases) {
    // Adds the case's name to each failure below, since all cases share the same checks.
    SCOPED_TRACE(c.name);
    std::string work = FreshDirectory(std::string("failure-") + c.name);
    std::string source = GoodTree(work);
    c.spoil(source, work);
    // An older installer at the output path must survive untouched.
    std::string output = work + "/out/installer";
    // This also creates the out directory, which then holds exactly one file. The listing after
    // the run can therefore show a leftover temporary file as well as a changed installer.
    WriteText(output, "older installer");
    std::vector<std::string> args = {"create", "-o", output, "--stub", NativeStub};
    // Example: "@/fake-stub" becomes the work directory followed by "/fake-stub". The loop
    // variable is a copy, and the source directory is added after this loop so that it stays the
    // last argument.
    for (std::string a : c.extraArgs) args.push_back(a[0] == '@' ? work + a.substr(1) : a);
    args.push_back(source);
    ProgramResult r = RunLvpack(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The prefix shows that lvpack reported the problem itself, in its own form, and did not end
    // through a crash or a bare system message.
    EXPECT_NE(r.err.find("lvpack: error: "), std::string::npos) << r.err;
    // Temporary files beside the output count as partial output too, so the listing must hold the
    // old installer and nothing else.
    EXPECT_EQ(ListDirectory(work + "/out"), std::vector<std::string>{"installer"});
    EXPECT_EQ(ReadBytes(output),
              std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r', ' ', 'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'r'}));
  }
}

// Names that Windows would open as a device or trim are refused by name;
// names close to them pack.
TEST(PackFailures, WindowsDeviceAndTrimmedNames) {
  // The list covers a device name with an extension or two, in mixed case, with a blank before the
  // dot, and with a superscript digit (U+00B9), then names ending in a dot or a blank. In the last
  // entry the directory is at fault, not the file in it.
  const char* refused[] = {"aux.txt",        "NUL",      "con",          "COM1.log",       "lpt\u00b9",
                           "Prn.tar.gz",     "nul .txt", "ends-in-dot.", "ends-in-blank ", "com0",
                           "dir./inside.txt"};
  // Near misses: a device name as the start of a longer word, a port number of two digits, "lpt"
  // with no digit, a dot inside a name, and a device name that is only the extension.
  const char* accepted[] = {"console.txt", "auxiliary", "com10", "a.b", "lpt", ".nul"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    std::string work = FreshDirectory("device-name");
    std::string source = GoodTree(work);
    // For "dir./inside.txt" this makes a directory named "dir." under data, so the refused name
    // belongs to a directory item.
    WriteText(source + "/data/" + name, "x");
    ProgramResult r = RunLvpack({"create", "-o", work + "/installer", "--stub", NativeStub, source});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string first = name;
    // The message must quote the path up to the part at fault. For "dir./inside.txt" the slash is
    // at index 4, so 'data/dir.' is expected; a name without a slash gives npos, and substr then
    // keeps all of it.
    EXPECT_NE(r.err.find("'data/" + first.substr(0, first.find('/')) + "'"), std::string::npos) << r.err;
    // Names that end in a dot or a blank get a message with this word too, so one wording has to
    // cover both devices and trimmed names.
    EXPECT_NE(r.err.find("device"), std::string::npos) << r.err;
    EXPECT_FALSE(PathExists(work + "/installer"));
  }
  std::string work = FreshDirectory("device-like-names");
  std::string source = GoodTree(work);
  // All accepted names go into one tree and one run, so a single wrong refusal fails the whole
  // pack.
  for (const char* name : accepted) WriteText(source + "/data/" + name, name);
  ProgramResult r = RunLvpack({"create", "-q", "-o", work + "/installer", "--stub", NativeStub, source});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Quiet mode with empty error output shows that these names bring no warning either.
  EXPECT_TRUE(r.err.empty()) << r.err;
  ASSERT_EQ(RunLvpack({"extract", "-q", work + "/installer", "-o", work + "/out"}).exitCode, 0);
  // Extract checks item names as well, so the round trip shows that both sides agree on what is
  // allowed.
  for (const char* name : accepted) EXPECT_TRUE(PathExists(work + "/out/data/" + name)) << name;
}

TEST(PackFailures, UnreadableFile) {
  // Mode 0 does not stop root from reading, so as root lvpack would succeed and the test would
  // fail for no fault of its own.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string work = FreshDirectory("failure-Unreadable");
  std::string source = GoodTree(work);
  chmod((source + "/data/file.txt").c_str(), 0);
  ProgramResult r = RunLvpack({"create", "-o", work + "/installer", "--stub", NativeStub, source});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
  EXPECT_FALSE(PathExists(work + "/installer"));
}

TEST(PackFailures, UsageErrorsExitTwo) {
  std::string work = FreshDirectory("usage");
  std::string source = GoodTree(work), out = work + "/installer";
  // No case here gives a stub, and names such as x, y and a.ico are never created. Exit code 2
  // instead of 1 therefore shows that the command line is judged before lvpack looks for a stub or
  // opens a file.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"create", source},
      {"create", "-o", out},
      {"create", "-o", out, "--level", "10", source},
      {"create", "-o", out, "--dict", "300M", source},
      {"create", "-o", out, "--dict", "2K", source},
      {"create", "-o", out, "--solid-size", "lots", source},
      {"create", "-o", out, "--bcj2", "maybe", source},
      {"create", "-o", out, "--mtime", "yesterday", source},
      {"create", "-o", out, "--bogus", source},
      {"create", "-o", out, "--execution-level", "admin", source},
      {"create", "-o", out, "--version-info", "Vendor=x", source},
      {"create", "-o", out, "--version-info", "ProductName", source},
      {"create", "-o", out, "--version-info", "Comments=a", "--version-info", "Comments=b", source},
      {"create", "-o", out, "--version-info", "FileVersion=70000.1", source},
      {"create", "-o", out, "--version-info", "ProductVersion=1.2.3.4.5", source},
      {"create", "-o", out, "--version-info", "ProductVersion=1..2", source},
      {"create", "-o", out, "--exclude", "", source},
      {"create", "-o", out, "--skip-dangling-links=yes", source},
      {"list", "--icon", "a.ico", "x"},
      {"extract", "--exclude", "*.txt", "x", "-o", "y"},
      {"create", "-o"},
      {"list"},
      {"list", "a", "b"},
      {"test", "--level", "3", "x"},
      {"extract", "x"},
  };
  for (const auto& args : cases) {
    std::string shown;
    // Joined with blanks, the arguments serve as the case's name in a failure; the first case,
    // with no arguments, shows as an empty string.
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    ProgramResult r = RunLvpack(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // Each usage error must point to the help text, which sets it apart from a refusal of the tree
    // or the installer.
    EXPECT_NE(r.err.find("lvpack --help"), std::string::npos) << r.err;
  }
  // One check after the loop is enough, because the cases that name an output share this path and
  // nothing else creates it.
  EXPECT_FALSE(PathExists(out));
  // One of the cases above again, now for its wording: the message must repeat the argument as
  // given and state the range. 70000 is above 65535, the largest value a 16-bit version part can
  // hold.
  ProgramResult badVersion = RunLvpack({"create", "-o", out, "--version-info", "FileVersion=70000.1", source});
  EXPECT_NE(badVersion.err.find("FileVersion=70000.1"), std::string::npos) << badVersion.err;
  EXPECT_NE(badVersion.err.find("0 to 65535"), std::string::npos) << badVersion.err;
  // A value from the environment is judged like an option: one that is not a number is a usage
  // error. The command line is complete and has a stub, so nothing else can cause the exit code.
  ProgramResult badEpoch =
      RunLvpack({"create", "-o", out, "--stub", NativeStub, source}, {{"SOURCE_DATE_EPOCH", "soon"}});
  EXPECT_EQ(badEpoch.exitCode, 2);
  ProgramResult help = RunLvpack({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help that was asked for goes to standard output with exit code 0, while usage errors write to
  // standard error.
  EXPECT_NE(help.out.find("lvpack create -o INSTALLER"), std::string::npos);
}

// A packed installer with two folders, and where the second one's data is.
struct TwoFolders {
  std::string installer;
  // An offset from the start of the installer file, stub included, so it can index the file's
  // bytes directly.
  uint32_t secondFolderData;
};

// The DLL looks like x86 code and the other files do not, so lvpack's own choice of coder puts
// them in separate folders. The text is 20000 numbered lines, which gives the folder without x86
// code some real content.
TwoFolders PackTwoFolders(const std::string& work) {
  std::string source = GoodTree(work);
  WriteText(source + "/prog.dll", SyntheticX86Program(200000, 5));
  std::string text;
  for (int i = 0; i < 20000; i++) text += "line " + std::to_string(i) + "\n";
  WriteText(source + "/notes.txt", text);
  TwoFolders t{work + "/installer", 0};
  ProgramResult r = RunLvpack({"create", "-q", "-o", t.installer, "--stub", NativeStub, source});
  // These checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value
  // and so compile only in functions that return void.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  lvpack::OpenedInstaller opened(t.installer);
  const ArchiveDatabase& db = opened.handler.database;
  EXPECT_EQ(db.folders.Size(), 2u);
  // Folder numbers start at 0, so this asks for the second folder. The extra 40 bytes move the
  // offset from the start of its packed data to a place inside it.
  t.secondFolderData = db.PackStreamPosition(1, 0) + 40;
  return t;
}

// The damage lies in the second folder, so the first one still decodes. Extract may already have
// written good files when it meets the error, and the checks below require those to be gone as
// well.
TEST(PackFailures, DamagedInstallerIsRefusedAndExtractLeavesNothing) {
  std::string work = FreshDirectory("damaged");
  TwoFolders t = PackTwoFolders(work);
  std::vector<uint8_t> image = ReadBytes(t.installer);
  // Guards the index used next; a wrong offset must end the test here, not write beyond the
  // vector.
  ASSERT_LT(t.secondFolderData, image.size());
  // XOR with a value other than zero changes the byte whatever it was, so the damage is certain
  // without knowing the packed data.
  image[t.secondFolderData] ^= 0x55;
  std::string damaged = work + "/damaged";
  WriteBytes(damaged, image);

  ProgramResult tested = RunLvpack({"test", damaged});
  EXPECT_EQ(tested.exitCode, 1);
  EXPECT_NE(tested.err.find("lvpack: error: "), std::string::npos) << tested.err;

  // Extracting into a directory that did not exist removes it again; into
  // one that did, leaves only what was there.
  ProgramResult fresh = RunLvpack({"extract", damaged, "-o", work + "/new/out"});
  EXPECT_EQ(fresh.exitCode, 1);
  // Neither new nor new/out existed before, so the outer directory must go too, not just the one
  // named with -o.
  EXPECT_FALSE(PathExists(work + "/new"));
  WriteText(work + "/existing/mine.txt", "mine");
  ProgramResult existing = RunLvpack({"extract", damaged, "-o", work + "/existing"});
  EXPECT_EQ(existing.exitCode, 1);
  EXPECT_EQ(ListDirectory(work + "/existing"), std::vector<std::string>{"mine.txt"});

  // Cut short: the header is gone.
  image.resize(image.size() - 10);
  WriteBytes(damaged, image);
  ProgramResult listed = RunLvpack({"list", damaged});
  EXPECT_EQ(listed.exitCode, 1);
  // The stub and the start of the archive are still there, so the file must be called damaged, and
  // not get the "not an installer" message that the next cases expect.
  EXPECT_NE(listed.err.find("damaged"), std::string::npos) << listed.err;

  // A file with no archive at all is no damaged installer.
  WriteText(work + "/passwd", "root:x:0:0:root:/root:/bin/bash\n");
  for (const char* command : {"list", "test", "extract"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command, work + "/passwd"};
    // Extract without -o is a usage error with exit code 2, which would hide the refusal tested
    // here.
    if (std::string(command) == "extract") args.insert(args.end(), {"-o", work + "/from-passwd"});
    ProgramResult r = RunLvpack(args);
    EXPECT_EQ(r.exitCode, 1);
    // The pattern starts inside the quoted path, so it also checks that the message names the
    // file.
    EXPECT_NE(r.err.find("passwd': not an installer"), std::string::npos) << r.err;
    EXPECT_FALSE(PathExists(work + "/from-passwd"));
  }
}

// Joins the stub and an archive from the test writer without going through lvpack, whose create
// command refuses many of the names needed here. The result always lies at work/installer, so a
// second call with the same directory replaces the first. With no folder options given, the writer
// gets an empty list.
std::string InstallerOf(const std::string& work, const std::vector<WriterItem>& items,
                        std::vector<FolderOptions> folders = {}) {
  ArchiveContents contents;
  contents.items = items;
  contents.folders = std::move(folders);
  std::vector<uint8_t> image = ReadBytes(NativeStub), archive = WriteArchive(contents);
  image.insert(image.end(), archive.begin(), archive.end());
  WriteBytes(work + "/installer", image);
  return work + "/installer";
}

// Every path below dir, links not followed.
std::vector<std::string> AllPaths(const std::string& dir) {
  std::vector<std::string> paths;
  // The iterator does not enter linked directories by default. The suffix makes a link differ from
  // a real file or directory of the same name, so a link that was replaced shows up when two
  // listings are compared.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    paths.push_back(e.path().lexically_relative(dir).string() + (e.is_symlink() ? " (link)" : ""));
  // Directory iteration has no fixed order, so without sorting two listings of the same tree could
  // differ.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// What extract may never do: write, make or remove anything outside its
// directory, whatever the item paths and whatever is in the directory
// already (links put there beforehand, to a directory outside, dangling or
// deep down). Each case ends with exit 1 and a message, leaves the
// directory as it was and the directory outside untouched.
struct OutsideCase {
  const char* name;
  std::vector<std::string> itemPaths;  // files; a trailing \ makes a directory item
  // Called with the output directory once that exists and before extract runs; what it puts there
  // must still be there afterwards.
  std::function<void(const std::string& out)> plant;
  const char* message;
};

TEST(PackFailures, ExtractWritesNothingOutsideItsDirectory) {
  // Makes a function that plants one link. A relative target counts from the link's own directory:
  // from out/inner, "../../outside" leads to work/outside, while a link in out/inner/a/b needs
  // four steps up to reach the same place.
  auto link = [](const char* target, const char* at) {
    // Captured by value, because the parameters of the outer lambda are gone by the time the
    // returned one runs.
    return [=](const std::string& out) {
      fs::create_directories(fs::path(out + "/" + at).parent_path());
      fs::create_symlink(target, out + "/" + at);
    };
  };
  // The cases with bad paths plant nothing but still need something callable: calling an empty
  // std::function throws.
  auto nothing = [](const std::string&) {};
  const OutsideCase cases[] = {
      // Paths the stub refuses too, before anything is written.
      {"DotDot", {"harmless.txt", "..\\evil.txt"}, nothing, "nothing was extracted"},
      {"DotDotInside", {"harmless.txt", "a\\..\\..\\evil.txt"}, nothing, "nothing was extracted"},
      {"Rooted", {"harmless.txt", "\\rooted.txt"}, nothing, "nothing was extracted"},
      {"Drive", {"harmless.txt", "C:\\drive.txt"}, nothing, "nothing was extracted"},
      {"Server", {"harmless.txt", "\\\\server\\share.txt"}, nothing, "nothing was extracted"},
      {"Stream", {"harmless.txt", "file.txt:stream"}, nothing, "nothing was extracted"},
      {"Wildcard", {"harmless.txt", "what?.txt"}, nothing, "nothing was extracted"},
      {"Device", {"harmless.txt", "aux.txt"}, nothing, "nothing was extracted"},
      {"TrailingDot", {"harmless.txt", "dir.\\x"}, nothing, "nothing was extracted"},
      // Links in the output directory.
      {"LinkToADirectoryOutside",
       {"harmless.txt", "lnk\\pwn.txt"},
       link("../../outside", "lnk"),
       "inner/lnk': a symbolic link is in the way"},
      {"LinkAsADirectoryItem",
       {"harmless.txt", "lnk\\"},
       link("../../outside", "lnk"),
       "inner/lnk': a symbolic link is in the way"},
      {"DanglingLink",
       {"harmless.txt", "lnk\\made\\pwn.txt"},
       link("../../outside/made", "lnk"),
       "inner/lnk': a symbolic link is in the way"},
      {"LinkAtDepth",
       {"harmless.txt", "a\\b\\lnk\\c\\pwn.txt"},
       link("../../../../outside", "a/b/lnk"),
       "inner/a/b/lnk': a symbolic link is in the way"},
      {"LinkToTheOutputsParent",
       {"harmless.txt", "up\\outside\\pwn.txt"},
       link("..", "up"),
       "inner/up': a symbolic link is in the way"},
  };
  for (const OutsideCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string work = FreshDirectory("outside");
    std::vector<WriterItem> items;
    // The harmless file comes first in each case. If extract wrote items as it went and stopped at
    // the bad one, that file would stay behind and the listing of the output would differ.
    for (const std::string& path : c.itemPaths) {
      if (path.back() == '\\') {
        // The trailing backslash only marks the table entry; "lnk\\" becomes a directory item
        // named "lnk".
        items.push_back(DirectoryEntry(path.substr(0, path.size() - 1)));
        // 0x10 marks a directory, and 0x8000 says that the upper 16 bits hold a Unix mode, here a
        // directory with 0777. If extract followed the link to apply it, the outside directory
        // would change from 0755, which is checked below.
        items.back().attributes = 0x10 | 0x8000 | (040777u << 16);
      } else {
        items.push_back(FileEntry(path, Bytes("pwned")));
      }
    }
    std::string installer = InstallerOf(work, items);
    std::string out = work + "/out/inner";
    fs::create_directories(work + "/outside");
    fs::create_directories(out);
    WriteText(work + "/outside/victim.txt", "victim");
    // Set explicitly so that the later comparison does not depend on the umask of whoever runs the
    // test.
    fs::permissions(work + "/outside", fs::perms(0755));
    c.plant(out);
    // Listed from the parent of the output directory and after planting. A followed "..\\evil.txt"
    // would land in work/out, and "up\\outside\\pwn.txt" in work/out/outside; a listing of
    // out/inner alone would miss both.
    std::vector<std::string> planted = AllPaths(work + "/out");

    ProgramResult r = RunLvpack({"extract", installer, "-o", out});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The listing would show a new or a removed file, the next check changed contents, and the one
    // after it changed permissions.
    EXPECT_EQ(ListDirectory(work + "/outside"), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadText(work + "/outside/victim.txt"), "victim");
    EXPECT_EQ(fs::status(work + "/outside").permissions(), fs::perms(0755));
    EXPECT_EQ(AllPaths(work + "/out"), planted);
  }
}

// An item is written beside its place and put there only once its CRC
// has passed: a failed item leaves the file there as it was; a good one
// replaces a file, a read-only file, a hard link or a link (never what
// the link points to).
TEST(PackFailures, ExtractReplacesAFileOnlyWithAnItemThatPassed) {
  struct ReplaceCase {
    const char* name;
    // Chooses the encoder that spoils the data and, with it, which set of results is expected.
    bool damaged;
    std::function<void(const std::string& work, const std::string& out)> plant;
  };
  auto file = [](mode_t mode) {
    return [=](const std::string&, const std::string& out) {
      WriteText(out + "/keep.txt", "original");
      // The mode is set after writing, because a file that is already read-only could not be
      // opened for writing without root.
      fs::permissions(out + "/keep.txt", fs::perms(mode));
    };
  };
  const ReplaceCase cases[] = {
      {"CrcFails", true, file(0644)},
      {"CrcFailsOnAReadOnlyFile", true, file(0444)},
      {"Passes", false, file(0644)},
      {"PassesOverAReadOnlyFile", false, file(0444)},
      {"PassesOverAHardLink", false,
       [](const std::string& work, const std::string& out) {
         // Both names share one inode. Writing into the existing file would change victim.txt as
         // well, so the check on the victim shows that the name is given a new file.
         fs::create_hard_link(work + "/outside/victim.txt", out + "/keep.txt");
       }},
      {"PassesOverALink", false,
       [](const std::string& work, const std::string& out) {
         fs::create_symlink(work + "/outside/victim.txt", out + "/keep.txt");
       }},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string work = FreshDirectory("replace");
    // One folder holds both items. Its options stay at their defaults unless the case asks for
    // damage.
    std::vector<FolderOptions> folders(1);
    if (c.damaged)
      folders[0].encoder = [](const std::vector<uint8_t>& unpacked) {
        // The folder's last byte belongs to keep.txt, so "replaced" comes out as "replacee": 'd'
        // is 0x64, and flipping its lowest bit gives 0x65. The changed data is then compressed
        // properly, so it decodes without error and fails only at the CRC of keep.txt. first.txt
        // is left sound.
        std::vector<uint8_t> spoilt = unpacked;
        spoilt.back() ^= 1;
        return LzmaFolder(spoilt);
      };
    std::string installer =
        InstallerOf(work, {FileEntry("first.txt", Bytes("first")), FileEntry("keep.txt", Bytes("replaced"))}, folders);
    std::string out = work + "/out";
    fs::create_directories(out);
    // The victim must exist before the case plants its file, since a hard link needs something to
    // link to.
    WriteText(work + "/outside/victim.txt", "victim");
    c.plant(work, out);
    std::vector<std::string> planted = ListDirectory(out);

    ProgramResult r = RunLvpack({"extract", installer, "-o", out});
    EXPECT_EQ(ReadText(work + "/outside/victim.txt"), "victim");
    if (c.damaged) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("'keep.txt': CRC failed"), std::string::npos) << r.err;
      // The earlier listing holds keep.txt alone, so first.txt, whose own data is sound, must not
      // remain either.
      EXPECT_EQ(ListDirectory(out), planted);  // no temporary file left either
      EXPECT_EQ(ReadText(out + "/keep.txt"), "original");
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(ListDirectory(out), (std::vector<std::string>{"first.txt", "keep.txt"}));
      // symlink_status looks at the name itself. Plain status would follow a link that was left in
      // place, find the regular victim file and pass.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/keep.txt")));
      EXPECT_EQ(ReadText(out + "/keep.txt"), "replaced");
    }
  }
}

// Whether the item's folder description starts with "BCJ2". A negative folder number means the
// item has no folder, and it is ruled out before the cast to unsigned. A path that is not found
// fails the test as well as returning false, so a misspelt name cannot pass as "not in BCJ2".
bool InBcj2Folder(lvpack::OpenedInstaller& opened, const std::string& path) {
  for (uint32_t i = 0; i < opened.ItemCount(); i++) {
    lvpack::ItemInfo item = lvpack::GetItemInfo(opened.handler, i);
    if (item.path == path)
      return item.folder >= 0 &&
             lvpack::DescribeFolder(opened.handler, static_cast<uint32_t>(item.folder)).find("BCJ2") == 0;
  }
  ADD_FAILURE() << path << " is not in the archive";
  return false;
}

TEST(PackChoices, Bcj2ForX86CodeOnly) {
  std::string work = FreshDirectory("bcj2");
  std::string source = GoodTree(work);
  WriteText(source + "/app.dll", SyntheticX86Program(100000, 8));
  std::string elf = SyntheticX86Program(100000, 9);
  // Puts the start of an ELF header over the synthetic program; bytes 18 and 19 give the machine,
  // 0x3E for x86-64. The length of 20 is needed because a string made from the literal alone would
  // end at its first zero. "\x7F" stands apart because the E of "ELF" would otherwise be read as
  // another hex digit.
  elf.replace(0, 20,
              std::string("\x7F"
                          "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0",
                          20));
  WriteText(source + "/tool", elf);
  std::string arm = elf;
  // Only the machine number changes and the x86-like code stays, so automatic mode must go by the
  // header and not by how the bytes look.
  arm[18] = 0x28;  // ELF for ARM
  WriteText(source + "/arm-tool", arm);
  std::string notes;
  for (int i = 0; i < 5000; i++) notes += "note " + std::to_string(i) + "\n";
  WriteText(source + "/notes.txt", notes);

  // The expected answer for each file in each mode. Automatic mode depends on the content, while
  // "on" and "off" apply to all four files alike, even plain text.
  struct {
    const char* mode;
    bool app, tool, armTool, text;
  } cases[] = {{"auto", true, true, false, false}, {"on", true, true, true, true}, {"off", false, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::string installer = work + "/installer-" + c.mode;
    ProgramResult r = RunLvpack({"create", "-q", "--bcj2", c.mode, "-o", installer, "--stub", NativeStub, source});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Forcing the filter on text or ARM data must still give an installer that decodes, so each
    // mode is tested as well as inspected.
    EXPECT_EQ(RunLvpack({"test", "-q", installer}).exitCode, 0);
    lvpack::OpenedInstaller opened(installer);
    EXPECT_EQ(InBcj2Folder(opened, "app.dll"), c.app);
    EXPECT_EQ(InBcj2Folder(opened, "tool"), c.tool);
    EXPECT_EQ(InBcj2Folder(opened, "arm-tool"), c.armTool);
    EXPECT_EQ(InBcj2Folder(opened, "notes.txt"), c.text);
  }
}

// Whether the header block starts with additional streams (id 3), which
// is where lvpack puts names, times and attributes when they code smaller.
bool HasAdditionalStreams(const std::string& installer) {
  lvpack::OpenedInstaller opened(installer);
  std::vector<uint8_t> image = ReadBytes(installer);
  // The position of the archive within the file is passed along because the image starts with the
  // stub.
  HeaderBlockRange range = LocateHeaderBlock(image, opened.handler.database.archiveStartPosition);
  // The size is compared first, so that neither byte is read beyond a shorter block.
  return range.size >= 2 && image[range.offset] == 1 && image[range.offset + 1] == 3;
}

TEST(PackChoices, NamesGoToAnAdditionalStreamWhenSmaller) {
  std::string work = FreshDirectory("placement");
  std::string few = GoodTree(work);
  std::string many = work + "/many";
  // The second tree starts as a copy of the first, so the 1000 added files are the only
  // difference. Their names are long and nearly alike, which makes them code far smaller than they
  // are when stored plainly.
  fs::copy(few, many, fs::copy_options::recursive);
  for (int i = 0; i < 1000; i++) WriteText(many + "/dir/file-number-" + std::to_string(i) + ".txt", "x");
  ASSERT_EQ(RunLvpack({"create", "-q", "-o", work + "/few", "--stub", NativeStub, few}).exitCode, 0);
  // The name work/many already belongs to the source tree, so this installer needs another one.
  ASSERT_EQ(RunLvpack({"create", "-q", "-o", work + "/many-installer", "--stub", NativeStub, many}).exitCode, 0);
  EXPECT_FALSE(HasAdditionalStreams(work + "/few"));
  EXPECT_TRUE(HasAdditionalStreams(work + "/many-installer"));
  EXPECT_EQ(RunLvpack({"test", "-q", work + "/many-installer"}).exitCode, 0);
}

TEST(PackChoices, SameTreeSameBytesWithSourceDateEpoch) {
  std::string work = FreshDirectory("reproducible");
  // The first and third entries have times after the epoch set below, so they must be lowered to
  // it. old.txt is earlier and has a fraction of a second, which must be kept.
  std::vector<TreeEntry> entries = {{"setup.exe", false, "#!/bin/sh\n", 0755, 1700000000},
                                    {"old.txt", false, "older than the epoch", 0644, 1000000000, 500},
                                    {"lib/prog.dll", false, SyntheticX86Program(300000, 4), 0644, 1700000000},
                                    {"lib", true, "", 0755, 1700000000}};
  // Text that lvpack's parser codes in more than one part.
  std::vector<uint8_t> words = corpus::Words(size_t(9) << 17, 6);
  entries.push_back({"docs/manual.txt", false, std::string(words.begin(), words.end())});
  // The sizes run from 0 to 299 bytes, so an empty file (f0) is among them.
  for (int i = 0; i < 300; i++) entries.push_back({"many/f" + std::to_string(i), false, std::string(i, 'x')});
  // Copies of those, which the packer places beside their originals.
  for (int i = 0; i < 300; i += 7) entries.push_back({"copies/g" + std::to_string(i), false, std::string(i, 'x')});
  const std::map<std::string, std::string> epoch = {{"SOURCE_DATE_EPOCH", "1600000000"}};

  MakeTree(work + "/a", entries);
  ASSERT_EQ(RunLvpack({"create", "-q", "-o", work + "/first", "--stub", NativeStub, work + "/a"}, epoch).exitCode, 0);
  // The same tree made again (new directory times and inode order), packed
  // on one thread and on several, in folders small enough that several
  // are coded side by side, and with a memory limit that lets one piece of
  // work run at a time, or a few.
  MakeTree(work + "/a", entries);
  // Pairs of thread count and memory limit, where a null limit leaves the option out. The first
  // pair is the one the others are compared with.
  const std::vector<std::pair<const char*, const char*>> runs = {
      {"1", nullptr}, {"6", nullptr}, {"6", "1"}, {"3", "2M"}};
  for (const auto& [threads, limit] : runs) {
    // The pairs give names such as "6-default" and "6-1", which also name the output files and let
    // the comparison below find them again.
    std::string name = std::string(threads) + "-" + (limit ? limit : "default");
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"create",       "-q",       "--threads", threads,
                                     "--solid-size", "16K",      "-o",        work + "/split-" + name,
                                     "--stub",       NativeStub, work + "/a"};
    // Inserted after the first element, because the command itself has to stay in front.
    if (limit) args.insert(args.begin() + 1, {"--memory-limit", limit});
    ASSERT_EQ(RunLvpack(args, epoch).exitCode, 0);
  }
  // These runs are compared among themselves and not with work/first: the 16K solid size divides
  // the files into other folders, so those bytes may differ.
  for (const auto& [threads, limit] : runs)
    EXPECT_EQ(ReadBytes(work + "/split-1-default"),
              ReadBytes(work + "/split-" + threads + "-" + (limit ? limit : "default")));
  ASSERT_EQ(
      RunLvpack({"create", "-q", "--threads", "1", "-o", work + "/second", "--stub", NativeStub, work + "/a"}, epoch)
          .exitCode,
      0);
  // Both use the default solid size. One was made with the default number of threads from the
  // first tree, the other with one thread from the tree made again.
  EXPECT_EQ(ReadBytes(work + "/first"), ReadBytes(work + "/second"));

  // Times after the epoch are stored as the epoch, earlier ones as they are.
  lvpack::OpenedInstaller opened(work + "/first");
  for (uint32_t i = 0; i < opened.ItemCount(); i++) {
    lvpack::ItemInfo item = lvpack::GetItemInfo(opened.handler, i);
    SCOPED_TRACE(item.path);
    // ASSERT and not EXPECT, because the value is dereferenced just below.
    ASSERT_TRUE(item.lastWriteTime.has_value());
    if (item.path == "old.txt")
      EXPECT_EQ(*item.lastWriteTime, FileTimeFromUnix(1000000000, 500));
    else
      EXPECT_LE(*item.lastWriteTime, FileTimeFromUnix(1600000000, 0));
  }
  // --mtime wins over the environment.
  ASSERT_EQ(RunLvpack({"create", "-q", "--mtime", "2020-09-13T12:26:40Z", "-o", work + "/third", "--stub", NativeStub,
                       work + "/a"},
                      {{"SOURCE_DATE_EPOCH", "1"}})
                .exitCode,
            0);
  // 2020-09-13T12:26:40Z is 1600000000 in Unix time, the epoch of the first run. The environment
  // says 1 this time, so equal bytes show that the option was used.
  EXPECT_EQ(ReadBytes(work + "/first"), ReadBytes(work + "/third"));
}

}  // namespace

namespace {

TEST(PackChoices, FindsTheStubBesideItselfInTheInstallsDataFolderOrInTheBuildTree) {
  std::string work = FreshDirectory("stub-lookup");
  std::string source = GoodTree(work);
  // lvpack, the stub it must take, and a later place holding a file that
  // is no stub (an installer made with it would not start).
  const std::string layouts[][3] = {{"/beside/lvpack", "/beside/lvsfx.exe", "/share/lvsfx/lvsfx.exe"},
                                    {"/prefix/bin/lvpack", "/prefix/share/lvsfx/lvsfx.exe", "/prefix/win32/lvsfx.exe"},
                                    {"/build/native/lvpack", "/build/win32/lvsfx.exe", ""}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout[0]);
    fs::create_directories(fs::path(work + layout[0]).parent_path());
    fs::create_directories(fs::path(work + layout[1]).parent_path());
    // The copy is what gets run, because the search starts from where the program itself lies. A
    // copy in a fresh directory cannot find the stub of the real build by accident.
    fs::copy_file(LV_PACK_LVPACK, work + layout[0]);
    // The host's stub under the name lvpack looks for, so that the finished installer can be run
    // here.
    fs::copy_file(NativeStub, work + layout[1]);
    // The last layout has no later place to test, which its empty string says.
    if (!layout[2].empty()) {
      fs::create_directories(fs::path(work + layout[2]).parent_path());
      WriteBytes(work + layout[2], {'n', 'o', ' ', 's', 't', 'u', 'b'});
    }
    // No --stub is given, so lvpack has to find one by itself.
    ProgramResult r = RunProgram({work + layout[0], "create", "-q", "-o", work + "/installer", source});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Packing alone would not prove the choice; an installer that starts and ends with 0 must have
    // been given the real stub and not the text file.
    EXPECT_EQ(RunProgram({work + "/installer"}).exitCode, 0);
  }
  // The last layout now has no stub at all. The refusal is exit code 1, since the command line is
  // fine, and it must name both the option that helps and a place that was searched.
  fs::remove(work + "/build/win32/lvsfx.exe");
  ProgramResult missing = RunProgram({work + "/build/native/lvpack", "create", "-o", work + "/other", source});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("--stub FILE"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("/build/win32/lvsfx.exe"), std::string::npos) << missing.err;
}

TEST(PackChoices, ListsTestsAndExtractsABareArchive) {
  std::string work = FreshDirectory("bare");
  ArchiveContents contents;
  contents.items.push_back(FileEntry("docs/read-only.txt", {'r', 'o'}));
  // 0x21 is read-only (0x01) plus archive (0x20), with no Unix mode. The list shows it as ".R..A",
  // and extract turns it into a file without write permission.
  contents.items.back().attributes = 0x21;
  contents.items.back().lastWriteTime = FileTimeFromUnix(1500000000, 0);
  contents.items.push_back(FileEntry("tool", std::vector<uint8_t>(1000, 'x')));
  // 0x8000 says that the upper 16 bits hold a Unix mode. 0100750 is a regular file with rwxr-x---,
  // which is what the list must show and extract must set.
  contents.items.back().attributes = 0x8000 | (0100750u << 16);
  // The directory comes after a file inside it, so extract must cope with docs already being there
  // when it reaches this item.
  contents.items.push_back(DirectoryEntry("docs"));
  WriteBytes(work + "/bare.lv", WriteArchive(contents));

  ProgramResult listed = RunLvpack({"list", work + "/bare.lv"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // 1500000000 in Unix time is this moment in UTC, so the list must not shift it to the local time
  // zone.
  EXPECT_NE(listed.out.find("2017-07-14 02:40:00  .R..A"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("docs\\read-only.txt"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("-rwxr-x---          1000"), std::string::npos) << listed.out;
  // 2 bytes in read-only.txt and 1000 in tool; the directory adds nothing.
  EXPECT_NE(listed.out.find("2 files, 1 directory, 1002 bytes, "), std::string::npos) << listed.out;
  EXPECT_EQ(RunLvpack({"test", "-q", work + "/bare.lv"}).exitCode, 0);

  ProgramResult extracted = RunLvpack({"extract", "-q", work + "/bare.lv", "-o", work + "/out"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  TreeImage got = ReadTree(work + "/out");
  ASSERT_EQ(got.size(), 3u);
  // 0222 covers the write bits of owner, group and others, and none of them may be set.
  EXPECT_EQ(got["docs/read-only.txt"].mode & 0222, 0u);
  EXPECT_EQ(got["docs/read-only.txt"].lastWriteTime, FileTimeFromUnix(1500000000, 0));
  EXPECT_EQ(got["tool"].mode, 0750u);
  EXPECT_EQ(got["tool"].size, 1000u);
}

// The paths an installer holds, with '/' between parts.
std::vector<std::string> PackedPaths(const std::string& installer) {
  lvpack::OpenedInstaller opened(installer);
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < opened.ItemCount(); i++) {
    std::string path = lvpack::GetItemInfo(opened.handler, i).path;
    // Item paths are stored with backslashes; after this they can be compared with lists written
    // in the usual Unix form.
    std::replace(path.begin(), path.end(), '\\', '/');
    paths.push_back(path);
  }
  // The order of items in the archive is the packer's affair, so the paths are sorted, and the
  // expected lists must be written in sorted order too.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// --exclude leaves out what its patterns match, a directory with all in
// it, before any check (a dangling link it matches is no error);
// --skip-dangling-links leaves out such links and names each once.
TEST(PackChoices, ExcludePatternsAndDanglingLinks) {
  // In the second case a pattern with a leading slash matches at the top only: "/app.pdb" removes
  // app.pdb while data/x.pdb stays. In the first case "*.pdb" removes both.
  struct {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::string> paths;
    std::vector<std::string> warnings;
  } cases[] = {
      {"ByNameAtAnyDepth",
       {"--exclude", "*.pdb", "--exclude", "dangling"},
       {"cache", "cache/c.bin", "data", "data/file.txt", "docs", "docs/drafts", "docs/drafts/d.txt", "setup.exe"},
       {}},
      {"ByPathAndDirectoriesOnly",
       {"--exclude", "docs/drafts", "--exclude", "cache/", "--exclude", "/app.pdb", "--exclude", "dangl*"},
       {"data", "data/file.txt", "data/x.pdb", "docs", "setup.exe"},
       {}},
      {"SkipDanglingLinks",
       {"--skip-dangling-links", "--exclude", "*.pdb"},
       {"cache", "cache/c.bin", "data", "data/file.txt", "docs", "docs/drafts", "docs/drafts/d.txt", "setup.exe"},
       {"'dangling': a dangling symbolic link; skipped", "'docs/gone': a dangling symbolic link; skipped"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string work = FreshDirectory("exclude");
    std::string source = GoodTree(work);
    WriteText(source + "/app.pdb", "symbols");
    WriteText(source + "/data/x.pdb", "symbols");
    WriteText(source + "/docs/drafts/d.txt", "draft");
    WriteText(source + "/cache/c.bin", "cache");
    fs::create_symlink("nowhere", source + "/dangling");
    // Only this case gets a second dangling link. No pattern of the other cases matches docs/gone,
    // so it would make their packing fail.
    if (std::string(c.name) == "SkipDanglingLinks") fs::create_symlink("../nowhere", source + "/docs/gone");
    std::vector<std::string> args = {"create", "-o", work + "/installer", "--stub", NativeStub};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(source);
    ProgramResult r = RunLvpack(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(PackedPaths(work + "/installer"), c.paths);
    for (const std::string& w : c.warnings) {
      size_t at = r.err.find("lvpack: warning: " + w);
      EXPECT_NE(at, std::string::npos) << r.err;
      // "lvpack: warning: " is 17 characters long, so this search starts right after the warning
      // just found, and any further mention of it counts as a repeat.
      EXPECT_EQ(r.err.find(w, at + 17 + w.size()), std::string::npos) << "named twice: " << r.err;
    }
  }
}

// The installer being replaced inside the tree is left out by its own
// name; another name of the same file (a hard link) is packed.
TEST(PackChoices, OutputInTheTreeIsLeftOutByItsNameAlone) {
  std::string work = FreshDirectory("output-in-tree");
  std::string source = GoodTree(work);
  WriteText(source + "/a.txt", "a");
  // Two names for one inode. The output path is hl, so hl must be left out while a.txt is packed,
  // although both are the same file when the packer looks.
  fs::create_hard_link(source + "/a.txt", source + "/hl");
  ProgramResult r = RunLvpack({"create", "-o", source + "/hl", "--stub", NativeStub, source});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("'hl': the installer being replaced lies in the tree; left out"), std::string::npos) << r.err;
  EXPECT_EQ(PackedPaths(source + "/hl"), (std::vector<std::string>{"a.txt", "data", "data/file.txt", "setup.exe"}));
  // The output must be a new file put in place under its name. Writing into the old one would have
  // changed a.txt through the shared inode.
  EXPECT_EQ(ReadText(source + "/a.txt"), "a");
}

// The summary says whether the installer is smaller or larger than the
// files; --json gives one JSON document on standard output; --verbose
// names each item.
TEST(PackChoices, SummaryJsonAndVerbose) {
  std::string work = FreshDirectory("summary");
  std::string source = GoodTree(work);
  ProgramResult small = RunLvpack({"create", "-v", "-o", work + "/small", "--stub", NativeStub, source});
  ASSERT_EQ(small.exitCode, 0) << small.err;
  char stubSize[32];  // as the summary rounds it
  // The closing bracket is part of the text, so the size must end the remark. A stub of 51200
  // bytes, for example, would give "50.0 KiB)".
  std::snprintf(stubSize, sizeof stubSize, "%.1f KiB)", fs::file_size(NativeStub) / 1024.0);
  EXPECT_NE(small.err.find(": 2 files, 1 directory, 14 bytes in an installer of "), std::string::npos) << small.err;
  EXPECT_NE(small.err.find(std::string(" larger (the stub is ") + stubSize), std::string::npos) << small.err;
  // With 14 bytes of input the stub makes the installer larger, and the summary must then give no
  // percentage.
  EXPECT_EQ(small.err.find('%'), std::string::npos) << small.err;
  EXPECT_NE(small.err.find("lvpack: packed 'data/file.txt' (4 bytes)\n"), std::string::npos) << small.err;
  EXPECT_NE(small.err.find("lvpack: packed 'data' (directory)\n"), std::string::npos) << small.err;

  std::string text;
  // The lines repeat after 100 numbers, so the text packs well enough to outweigh the stub. Each
  // round is 790 bytes and there are 2000 of them: 1580000 bytes, or 1580014 with the two small
  // files.
  for (int i = 0; i < 200000; i++) text += "line " + std::to_string(i % 100) + "\n";
  WriteText(source + "/big.txt", text);
  ProgramResult big = RunLvpack({"create", "--json", "-o", work + "/big", "--stub", NativeStub, source});
  ASSERT_EQ(big.exitCode, 0) << big.err;
  // The summary still goes to standard error, which leaves standard output to the JSON document
  // alone.
  EXPECT_NE(big.err.find(" packed into "), std::string::npos) << big.err;
  EXPECT_NE(big.err.find("% smaller; 1 folder"), std::string::npos) << big.err;
  EXPECT_EQ(big.err.find("packed '"), std::string::npos) << big.err;
  // An empty output must stop the test here, since front and substr below need characters to look
  // at.
  ASSERT_FALSE(big.out.empty());
  EXPECT_EQ(big.out.front(), '{');
  EXPECT_EQ(big.out.substr(big.out.size() - 2), "}\n");
  // The four items are setup.exe, big.txt, data and data/file.txt: the directory counts as an item
  // but adds nothing to input_size.
  for (const std::string& field : std::vector<std::string>{
           "\"items\": 4,", "\"folders\": 1,", "\"input_size\": " + std::to_string(text.size() + 14) + ",",
           "\"output_size\": " + std::to_string(fs::file_size(work + "/big")) + ",", "\"path\": \"" + NativeStub + "\"",
           "\"seconds\": "})
    EXPECT_NE(big.out.find(field), std::string::npos) << field << " in " << big.out;
  // Quiet mode silences the messages but not the JSON, which was asked for.
  ProgramResult quiet = RunLvpack({"create", "-q", "--json", "-o", work + "/big", "--stub", NativeStub, source});
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out.front(), '{');
}

}  // namespace
