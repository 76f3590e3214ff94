// End-to-end tests: archives from the archive writer appended to the stub,
// run natively and under Wine, checked through the probe setup.exe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/installer_fixture.h"
#include "tests/support/archive_surgery.h"
#include "tests/support/installer_harness.h"
#include "tests/support/test_bytes.h"
#include "tests/support/writer_items.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace fs = std::filesystem;

namespace {

const uint64_t Time2021 = 132539328000000000ull + 1234567;  // 2021-01-01, with 100 ns digits
const char X86Dir[] = "/usr/lib/i386-linux-gnu/wine/i386-windows/";

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    v[i] = (uint8_t)((i % 97 < 60) ? "installer text "[i % 15] : (x >> 24));
  }
  return v;
}

std::vector<uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string WindowsName(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += (char)c;  // the tests' names are ASCII
  return out;
}

// What the tree below the temporary directory must hold after the archive
// was extracted: items in order, later ones replacing or removing earlier
// ones, parent directories made on the way.
struct ExpectedEntry {
  char type;
  std::vector<uint8_t> data;
  std::optional<uint32_t> attributes;  // unset: a directory made on the way
  std::optional<uint64_t> time;        // unset: the stub's own time
};

std::map<std::string, ExpectedEntry> ExpectedTree(const std::vector<WriterItem>& items) {
  std::map<std::string, ExpectedEntry> tree;
  auto makeParents = [&](const std::string& path) {
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
      tree.emplace(path.substr(0, at), ExpectedEntry{'d', {}, std::nullopt, std::nullopt});
  };
  for (const WriterItem& item : items) {
    std::string path = WindowsName(Utf8(item.name));
    switch (item.kind) {
      case WriterItemKind::File:
      case WriterItemKind::EmptyFile:
        makeParents(path);
        tree[path] = {'f', item.data, item.attributes.value_or(0), item.lastWriteTime};
        break;
      case WriterItemKind::Directory:
        makeParents(path);
        tree[path] = {'d', {}, item.attributes.value_or(0), item.lastWriteTime};
        break;
      case WriterItemKind::AntiFile: tree.erase(path); break;
      case WriterItemKind::AntiDirectory: {
        auto below = tree.lower_bound(path + "\\");
        if (below == tree.end() || below->first.rfind(path + "\\", 0) != 0) tree.erase(path);
        break;
      }
    }
  }
  return tree;
}

class Installer : public InstallerFixture {
 protected:
  // The probe as setup.exe, in a folder of its own.
  WriterItem Setup(uint32_t folder) const {
    return WithTime(FileEntry("setup.exe", harness->ProbeBytes(), folder), Time2021, 0x20);
  }

  // Every entry the probe found is what the archive holds, with its bytes,
  // time and attributes; nothing else is there.
  void ExpectTree(const RunResult& run, const std::vector<WriterItem>& items, uint64_t stubTime) {
    auto expected = ExpectedTree(items);
    std::vector<std::string> expectedNames, foundNames;
    for (auto& [name, e] : expected) expectedNames.push_back(name);
    for (auto& [name, e] : run.report.entries) foundNames.push_back(name);
    EXPECT_EQ(foundNames, expectedNames);
    for (auto& [name, e] : expected) {
      auto found = run.report.entries.find(name);
      if (found == run.report.entries.end()) continue;
      SCOPED_TRACE(name);
      const ProbeEntry& got = found->second;
      EXPECT_EQ(got.type, e.type);
      if (e.type == 'f') {
        EXPECT_EQ(got.size, e.data.size());
        EXPECT_EQ(got.crc, HostCrc32(e.data));
        EXPECT_EQ(got.lastWriteTime, e.time.value_or(stubTime));
      }
      if (e.attributes) ExpectAttributes(got, *e.attributes, e.type == 'd', name == "setup.exe");
    }
  }

  void ExpectAttributes(const ProbeEntry& got, uint32_t stored, bool directory, bool isSetup) {
    if (Wine()) {
      // Wine keeps read-only, hidden and system; files always show archive.
      uint32_t expected = directory ? 0x10 | (stored & 0x6) : 0x20 | (stored & 0x7);
      EXPECT_EQ(got.attributes, expected) << std::hex << "stored " << stored;
      return;
    }
    if (stored & 0x8000) {
      uint32_t mode = (stored >> 16) & 07777;
      if (isSetup) mode |= 0100;
      EXPECT_EQ(got.attributes, mode) << std::oct << "stored mode " << mode;
    } else {
      EXPECT_EQ((got.attributes & 0222) == 0, (stored & 1) != 0) << std::oct << "mode " << got.attributes;
    }
  }

  // The run ended well: exit code 0, setup.exe ran in the temporary
  // directory, which is gone now, and nothing was written elsewhere.
  void ExpectCleanRunInTemp(const RunResult& run) {
    ExpectCleanSuccess(run);
    if (HasFatalFailure()) return;
    std::string dir = run.report.currentDirectory;
    char separator = Wine() ? '\\' : '/';
    EXPECT_EQ(run.report.self, dir + separator + "setup.exe");
    if (!Wine()) {  // a POSIX setup finds itself and its directory as POSIX paths
      EXPECT_EQ(run.report.programName, run.report.self);
      EXPECT_EQ(run.report.pwdVariable, dir);
    }
    size_t last = dir.find_last_of(separator);
    EXPECT_EQ(dir.substr(0, last), run.tempRoot);
    EXPECT_EQ(dir.compare(last + 1, 3, "cab"), 0) << dir;
  }
};

INSTANTIATE_TEST_SUITE_P(Native, Installer, ::testing::Values(Platform::Native), PlatformName);
INSTANTIATE_TEST_SUITE_P(Wine, Installer, ::testing::Values(Platform::Wine), PlatformName);

}  // namespace

// Archives that unpack: every item arrives as stored, setup.exe runs in the
// temporary directory, and the directory is gone afterwards.
TEST_P(Installer, UnpacksEveryItemAndRunsSetup) {
  struct Case {
    const char* label;
    ArchiveContents contents;
  };
  std::vector<Case> cases;

  {  // Directories, empty files, anti items, items without time or
     // attributes, a read-only file, items in two folders.
    ArchiveContents s;
    s.items = {
        WithTime(DirectoryEntry("docs"), Time2021, 0x10),
        Setup(0),
        WithTime(FileEntry("docs/readme.txt", Bytes("Read me first.\r\n"), 0), Time2021 + 10, 0x20),
        WithTime(FileEntry("bin/tool/data.bin", Pattern(70000, 1), 0), Time2021 + 20, 0x21),
        WithTime(EmptyFileEntry("bin/empty.txt"), Time2021 + 30, 0x20),
        WithTime(FileEntry("untimed.txt", Bytes("no time, no attributes"), 1), std::nullopt, std::nullopt),
        WithTime(DirectoryEntry("hidden dir"), Time2021, 0x12),
        WithTime(FileEntry("system.dat", Bytes("hidden and system"), 1), Time2021, 0x26),
        WithTime(FileEntry("removed.txt", Bytes("removed again"), 1), Time2021, 0x20),
        AntiEntry("removed.txt", false),
        WithTime(DirectoryEntry("gone"), Time2021, 0x10),
        AntiEntry("gone", true),
    };
    s.folders = {FolderOptions{}, FolderOptions{}};
    s.folders[1].lzma.lc = 0;
    s.folders[1].lzma.lp = 2;
    s.folders[1].lzma.pb = 0;
    cases.push_back({"tree", s});
  }
  {  // Eleven items in one folder, one of them of size 0 inside the run.
    ArchiveContents s;
    s.items.push_back(Setup(0));
    for (int i = 0; i < 10; i++)
      s.items.push_back(WithTime(
          i == 4 ? EmptyFileEntry("eleven/e4") : FileEntry("eleven/f" + std::to_string(i), Pattern(1000 * i + 1, i), 0),
          Time2021 + i, 0x20));
    s.folderCrcs = true;
    cases.push_back({"eleven", s});
  }
  {  // Several folders, with names, times, attributes and the folder list
     // in LZMA-coded additional streams.
    ArchiveContents s;
    s.items = {WithTime(FileEntry("a/one.txt", Bytes("one"), 0), Time2021, 0x20), Setup(1),
               WithTime(DirectoryEntry("b"), Time2021, 0x10),
               WithTime(FileEntry("b/two.bin", Pattern(300000, 2), 2), Time2021 + 5, 0x21),
               WithTime(FileEntry("b/three.bin", Pattern(5000, 3), 3), Time2021 + 6, 0x20)};
    s.folders = {FolderOptions{}, FolderOptions{}, FolderOptions{}, FolderOptions{}};
    s.folders[2].lzma.dictionarySize = 1u << 16;
    s.names = s.times = s.attributes = s.folderList = RecordPlacement::External;
    s.packCrcs = true;
    cases.push_back({"additional", s});
  }
  {  // A file that already exists read-only at an output path is replaced.
    ArchiveContents s;
    s.items = {Setup(0), WithTime(FileEntry("same.txt", Bytes("first, read-only"), 0), Time2021, 0x21),
               WithTime(FileEntry("same.txt", Bytes("second"), 0), Time2021 + 1, 0x20)};
    cases.push_back({"replace", s});
  }
  if (!Wine()) {  // A POSIX mode carried in the high 16 bits.
    ArchiveContents s;
    s.items = {Setup(0), WithTime(FileEntry("run.sh", Bytes("#!/bin/sh\n"), 0), Time2021, 0x8000 | (0755u << 16)),
               WithTime(FileEntry("private", Bytes("secret"), 0), Time2021, 0x8000 | (0600u << 16))};
    cases.push_back({"modes", s});
  }
  {  // BCJ2 folders of real x86 code; the probe itself is x86 under Wine.
    ArchiveContents s;
    std::vector<uint8_t> code;
    for (const char* dll : {"shlwapi.dll", "mciwave.dll", "xinput9_1_0.dll"}) {
      std::vector<uint8_t> bytes = ReadHostFile(std::string(X86Dir) + dll);
      if (!bytes.empty()) s.items.push_back(WithTime(FileEntry(std::string("x86/") + dll, bytes, 0), Time2021, 0x20));
    }
    s.items.push_back(Setup(Wine() ? 0 : 1));
    FolderOptions bcj2;
    bcj2.encoder = [](const std::vector<uint8_t>& unpacked) { return Bcj2Folder(unpacked); };
    s.folders = {bcj2};
    if (!Wine()) s.folders.push_back(FolderOptions{});
    if (s.items.size() > 1)
      cases.push_back({"bcj2", s});
    else
      ADD_FAILURE() << "no x86 code found in " << X86Dir;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint64_t stubTime = 0;
    RunResult run = harness->Run(CaseName(c.label), WriteArchive(c.contents), {}, 0, &stubTime);
    ExpectCleanRunInTemp(run);
    ExpectTree(run, c.contents.items, stubTime);
  }
}

// The number of files an installer holds is no limit: each output file is
// closed once written, so a run far beyond the open-file limit unpacks
// every file (a run that held them open failed at 1,101 files).
TEST_P(Installer, ManyFilesUnderALowOpenFileLimit) {
  ArchiveContents s;
  s.items.push_back(Setup(0));
  const int files = 1500;
  for (int i = 0; i < files; i++)
    s.items.push_back(
        WithTime(FileEntry("many/" + std::to_string(i / 100) + "/f" + std::to_string(i), Bytes(std::to_string(i)), 0),
                 Time2021, 0x20));
  Launch launch;
  launch.openFileLimit = 1024;
  uint64_t stubTime = 0;
  RunResult run = harness->Run(CaseName("many"), WriteArchive(s), launch, 0, &stubTime);
  ExpectCleanRunInTemp(run);
  ExpectTree(run, s.items, stubTime);
}

// Without setup.exe, or without any item, the run still ends with 0 and
// removes its directory.
TEST_P(Installer, ArchiveWithoutSetupExitsZero) {
  ArchiveContents noSetup;
  noSetup.items = {FileEntry("readme.txt", Bytes("no setup here")), DirectoryEntry("d")};
  ArchiveContents empty;
  for (const auto& [label, contents] : {std::pair{"no-setup", noSetup}, std::pair{"no-items", empty}}) {
    SCOPED_TRACE(label);
    RunResult run = harness->Run(CaseName(label), WriteArchive(contents));
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(run.messages.empty()) << run.log;
    EXPECT_FALSE(run.report.present);
    EXPECT_TRUE(run.newTempEntries.empty());
    EXPECT_TRUE(run.workEntries.empty());
  }
}

// Damaged archives end the run with the boxes where they belong, before
// setup.exe, leaving nothing behind and writing nothing outside.
TEST_P(Installer, DamagedArchivesExitOne) {
  struct Case {
    const char* label;
    std::vector<uint8_t> archive;
    std::vector<MessageBox> messages;
    size_t padding = 0;
  };
  auto base = [&]() {
    ArchiveContents s;
    s.items = {FileEntry("a.txt", Bytes("alpha alpha alpha alpha"), 0), Setup(0), FileEntry("z.txt", Bytes("zulu"), 0)};
    return s;
  };
  std::vector<Case> cases;
  {
    ArchiveFaults faults;
    faults.startHeaderCrc = 0x12345678u;
    cases.push_back({"start-header-crc", WriteFaultyArchive(base(), faults), {FailureBox()}});
  }
  {
    ArchiveFaults faults;
    faults.headerCrc = 0x12345678u;
    cases.push_back({"header-crc", WriteFaultyArchive(base(), faults), {FailureBox()}});
  }
  {
    std::vector<uint8_t> image = WriteArchive(base());
    image[32 + 40] ^= 0x10;  // inside the folder's coded data
    cases.push_back({"folder-data", image, {}});
  }
  {
    ArchiveContents s = base();
    FolderOptions corrupting;
    corrupting.encoder = [](const std::vector<uint8_t>& unpacked) {
      std::vector<uint8_t> changed = unpacked;
      changed[3] ^= 1;  // a.txt no longer matches its CRC
      return LzmaFolder(changed);
    };
    s.folders = {corrupting};
    cases.push_back({"item-crc", WriteArchive(s), {ItemBox("CRC Failed", "a.txt"), FailureBox()}});
  }
  {
    ArchiveContents s = base();
    FolderOptions unsupported;
    unsupported.encoder = [](const std::vector<uint8_t>& unpacked) {
      RawFolder folder = LzmaFolder(unpacked);
      folder.coders[0].methodId = {0x03, 0x01, 0x02};
      return folder;
    };
    s.folders = {unsupported};
    cases.push_back({"unsupported-method", WriteArchive(s), {FailureBox()}});
  }
  for (const char* path : {"../evil.txt", "..\\..\\evil.txt", "C:\\evil.txt", "sub/../../evil.txt"}) {
    ArchiveContents s = base();
    s.items.insert(s.items.begin() + 1, FileEntry(path, Bytes("evil"), 0));
    cases.push_back({path, WriteArchive(s), {ItemBox("Can not open output file", path), FailureBox()}});
  }
  cases.push_back({"beyond-scan-limit", WriteArchive(base()), {FailureBox()}, 0x120000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult run = harness->Run(CaseName(c.label), c.archive, {}, c.padding);
    EXPECT_EQ(run.exitCode, 1) << run.log;
    if (c.messages.empty()) {  // a decoder fault or a CRC mismatch, whichever meets it first
      ASSERT_FALSE(run.messages.empty()) << run.log;
      EXPECT_EQ(run.messages.back(), FailureBox());
      EXPECT_LE(run.messages.size(), 2u);
    } else {
      EXPECT_EQ(run.messages, c.messages) << run.log;
    }
    for (const MessageBox& box : run.messages) {
      EXPECT_EQ(box.flags.has_value(), Wine());
      if (!box.flags) continue;
      // Item boxes: no owner, OK only, no icon. The failure box: a stop icon.
      if (box.caption == "Lorvat") {
        EXPECT_EQ(*box.owner, 0u);
      }
      EXPECT_EQ(*box.flags, box.caption == "Lorvat" ? 0u : 0x10u) << box.caption;
    }
    EXPECT_FALSE(run.report.present);
    EXPECT_TRUE(run.newTempEntries.empty()) << run.newTempEntries.front();
    EXPECT_TRUE(run.workEntries.empty()) << run.workEntries.front();
  }
}

// The command-line tail reaches setup.exe: natively every argument arrives
// as it was given; under Wine the setup command line is the setup path, a
// blank and the tail of the stub's own command line.
TEST_P(Installer, PassesTheCommandLineTail) {
  ArchiveContents contents;
  contents.items = {Setup(0)};
  std::vector<uint8_t> archive = WriteArchive(contents);
  if (!Wine()) {
    const std::vector<std::vector<std::string>> argumentLists = {
        {},
        {"/S"},
        {"/S", "/D=C:\\Program Files\\App"},
        {"with blank", "quote\"inside", "trailing\\", ""},
        {"/D=C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\u65e5\u672c-\U0001F600"}};
    int n = 0;
    for (const auto& args : argumentLists) {
      SCOPED_TRACE(n);
      RunResult run = harness->Run(CaseName(std::to_string(n++)), archive, Launch{args});
      ExpectCleanRunInTemp(run);
      EXPECT_EQ(run.report.args, args);
    }
    return;
  }
  struct Case {
    const char* label;
    std::string commandLine;  // %s: the installer's path
    std::string tail;         // %s likewise
  };
  const Case cases[] = {
      {"quoted name", "\"%s\" /S", " /S"},
      {"name only", "%s", ""},
      {"tab", "%s\t/S", "/S"},
      {"unclosed quote", "\"%s /S", ""},
      {"leading blank", " %s /S", " %s /S"},
      // Arguments outside the code page reach setup.exe as they were given.
      {"outside the code page",
       "\"%s\" /D=C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\u65e5\u672c-\U0001F600",
       " /D=C:\\\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b\\\u65e5\u672c-\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult run = harness->Run(CaseName(c.label), archive, Launch{{}, c.commandLine});
    ExpectCleanRunInTemp(run);
    std::string tail = c.tail;
    size_t at = tail.find("%s");
    if (at != std::string::npos)
      tail.replace(at, 2,
                   InstallerHarness::WindowsPath(LV_E2E_WORK_DIR "/wine/" + CaseName(c.label) + "/installer.exe"));
    EXPECT_EQ(run.report.commandLine, run.report.currentDirectory + "\\setup.exe " + tail);
  }
}
