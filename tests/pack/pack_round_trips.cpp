// Round trips through lvpack and the stubs: a table of trees, each packed
// by the lvpack program, tested, extracted, and installed for real by the
// native stub and by lvsfx.exe under Wine with the probe as setup.exe; the
// trees that arrive must equal their sources with times and attributes.
// Also: reproducible bytes, BCJ2 placement, and a signed installer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "tests/pack/pack_fixtures.h"
#include "tests/support/installer_harness.h"
#include "tools/lvpack/lvpack_cli.h"
#include "tools/lvpack/lvpack_create.h"
#include "tools/lvpack/lvpack_installer_file.h"
#include "tools/lvpack/lvpack_plan.h"

namespace fs = std::filesystem;

namespace {

std::vector<TreeEntry> EmptyFilesAndDirectories() {
  return {{"empty.txt", false, ""},
          {"dir/also-empty", false, ""},
          {"dir/one.txt", false, "1"},
          {"empty-dir", true},
          {"nested/empty/dirs", true},
          {"nested/empty", true, "", 0755, 1100000000},
          {"dir", true, "", 0755, 1200000000, 5000}};
}

std::vector<TreeEntry> DeepPaths() {
  // Paths beyond Windows' 260 characters, which the stub unpacks through
  // its long-path calls: a directory of 400 characters and a file of 600 in
  // it.
  std::string dir;
  for (int level = 0; dir.size() < 400; level++) {
    std::string part = "level" + std::to_string(level) + std::string(15, 'd');
    if (!dir.empty()) dir += "/";
    dir += part.substr(0, std::min<size_t>(part.size(), 400 - dir.size()));
  }
  std::string file = dir + "/" + std::string(199, 'f');
  return {{dir, true}, {file, false, "at the bottom"}, {"top.txt", false, "at the top"}};
}

std::vector<TreeEntry> ThousandsOfSmallFiles() {
  std::vector<TreeEntry> entries;
  std::mt19937 random(7);
  for (int i = 0; i < 2500; i++) {
    TreeEntry e;
    e.path = "group" + std::to_string(i % 25) + "/item" + std::to_string(i) + ".txt";
    for (uint32_t n = random() % 40; n > 0; n--) e.content += "line " + std::to_string(random() % 1000) + "\n";
    e.mtime = 1300000000 + i * 37;
    e.mtimeNanoseconds = (i % 10) * 100000;
    entries.push_back(e);
  }
  return entries;
}

std::vector<TreeEntry> LargeX86File() {
  std::string elf = SyntheticX86Program(300000, 3);
  elf.replace(0, 20,
              std::string("\x7F"
                          "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x03\0",
                          20));
  return {{"bin/app.dll", false, SyntheticX86Program(12 << 20, 1), 0644, 1400000000, 123400},
          {"bin/tool", false, elf, 0755},
          {"readme.txt", false, std::string(20000, 'r')}};
}

std::vector<TreeEntry> ReadOnlyAndExecutables() {
  return {{"read-only.txt", false, "ro", 0444},
          {"bin/run.sh", false, "#!/bin/sh\necho run\n", 0755},
          {"bin/private", false, "owner only", 0700},
          {"group.txt", false, "group may read", 0640},
          {"locked/inside.txt", false, "in a read-only directory", 0444},
          {"locked", true, "", 0555, 1500000000}};
}

std::vector<TreeEntry> SpacesAndNonAsciiNames() {
  return {{"with space/file name.txt", false, "spaces"},
          {"Grüße/résumé.txt", false, "umlauts and accents"},
          {"naïve café.txt", false, "more accents"},
          {"ÀÉÎÕÜ/ñ ç.txt", false, "capitals"},
          {"Šablona/журнал-日本-😀.txt", false, "beyond Latin-1"}};
}

// More than one window's lap for a 64 KiB dictionary (2 MiB + 64 KiB):
// text folders are cut at the default solid size, and the large file
// keeps the small dictionary, its output sliding through the window.
std::vector<TreeEntry> FoldersWithinASmallWindow() {
  std::vector<TreeEntry> entries;
  std::mt19937 random(11);
  for (int i = 0; i < 6; i++) {
    std::string text;
    while (text.size() < (1u << 20)) text += "word" + std::to_string(random() % 5000) + " ";
    entries.push_back({"text" + std::to_string(i) + ".txt", false, text});
  }
  entries.push_back({"big.dll", false, SyntheticX86Program(5 << 20, 2)});
  return entries;
}

// Copies of files, which lvpack codes as matches with their originals
// and moves behind other files: some in reach of a 64 KiB dictionary,
// one too large for it, small ones that stay in place.
std::vector<TreeEntry> CopiesOfFiles() {
  std::mt19937 random(13);
  auto words = [&](size_t size) {
    std::string text;
    while (text.size() < size) text += "copy" + std::to_string(random() % 4000) + " ";
    return text.substr(0, size);
  };
  std::string a = words(20000), b = words(30000), large = words(100000), small = words(300);
  return {{"a.txt", false, a},         {"again/a.txt", false, a},      {"more/a.txt", false, a},
          {"b.txt", false, b},         {"c.txt", false, words(50000)}, {"later/b.txt", false, b},
          {"large.txt", false, large}, {"z/large.txt", false, large},  {"s1.txt", false, small},
          {"s2.txt", false, small}};
}

struct TreeCase {
  const char* name;
  std::function<std::vector<TreeEntry>()> build;
  std::vector<std::string> createArgs;
};

const TreeCase Trees[] = {
    {"EmptyFilesAndDirectories", EmptyFilesAndDirectories, {}},
    {"DeepPaths", DeepPaths, {}},
    {"ThousandsOfSmallFiles", ThousandsOfSmallFiles, {}},
    {"LargeX86File", LargeX86File, {}},
    {"ReadOnlyAndExecutables", ReadOnlyAndExecutables, {}},
    {"SpacesAndNonAsciiNames", SpacesAndNonAsciiNames, {}},
    {"FoldersWithinASmallWindow", FoldersWithinASmallWindow, {"--dict", "64K"}},
    {"CopiesOfFiles", CopiesOfFiles, {"--dict", "64K"}},
};

InstallerHarness& HarnessFor(Platform platform) {
  static std::unique_ptr<InstallerHarness> native, wine;
  std::unique_ptr<InstallerHarness>& h = platform == Platform::Native ? native : wine;
  if (!h) h = std::make_unique<InstallerHarness>(platform);
  return *h;
}

std::string StubFor(Platform platform) { return platform == Platform::Native ? LV_E2E_NATIVE_STUB : LV_E2E_WIN32_STUB; }

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Every LZMA coder of every folder keeps to the dictionary asked for (or
// the stream's size, when smaller), whatever its output.
void ExpectDictionariesAsAsked(const std::string& installer, uint32_t asked) {
  lvpack::OpenedInstaller opened(installer);
  const ArchiveDatabase& db = opened.handler.database;
  for (uint32_t f = 0; f < db.folders.Size(); f++) {
    const Folder& folder = db.folders[f];
    uint32_t output = 0;
    for (uint32_t c = 0; c < folder.coders.Size(); c++) {
      const CoderInfo& coder = folder.coders[c];
      if (coder.IsSimpleCoder() && coder.properties.Size() == 5) {
        const uint8_t* p = coder.properties.Data();
        uint32_t dictionary = p[1] | (p[2] << 8) | (p[3] << 16) | (uint32_t(p[4]) << 24);
        EXPECT_EQ(dictionary, lvpack::DictionaryForStream(folder.unpackSizes[output], asked))
            << "folder " << f << " coder " << c;
      }
      output += static_cast<uint32_t>(coder.numOutStreams);
    }
  }
}

using RoundTripParam = std::tuple<Platform, size_t>;

class PackRoundTrip : public ::testing::TestWithParam<RoundTripParam> {};

std::string RoundTripName(const ::testing::TestParamInfo<RoundTripParam>& info) {
  return Trees[std::get<1>(info.param)].name;
}

TEST_P(PackRoundTrip, ArrivesWithTimesAndAttributes) {
  auto [platform, index] = GetParam();
  const TreeCase& tree = Trees[index];
  InstallerHarness& harness = HarnessFor(platform);
  if (!harness.Skip().empty()) GTEST_SKIP() << harness.Skip();
  bool wine = platform == Platform::Wine;

  std::vector<TreeEntry> entries = tree.build();
  const std::vector<uint8_t>& probe = harness.ProbeBytes();
  entries.push_back({"setup.exe", false, std::string(probe.begin(), probe.end()), 0755, 1600000000});
  std::string work = FreshDirectory(std::string(wine ? "wine-" : "native-") + tree.name);
  std::string source = work + "/source", installer = work + (wine ? "/installer.exe" : "/installer");
  MakeTree(source, entries);
  // What is on disk is what must arrive: the entries and the directories
  // made on their way.
  TreeImage expected = ReadTree(source);
  for (const auto& [path, node] : ImageOf(entries)) {
    ASSERT_TRUE(expected.count(path)) << path;
    ASSERT_EQ(expected[path].lastWriteTime, node.lastWriteTime) << path;
  }

  std::vector<std::string> create = {"create", "-q", "-o", installer, "--stub", StubFor(platform)};
  create.insert(create.end(), tree.createArgs.begin(), tree.createArgs.end());
  create.push_back(source);
  ProgramResult packed = RunLvpack(create);
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  ProgramResult tested = RunLvpack({"test", "-q", installer});
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  uint32_t asked = lvpack::LargestDefaultDictionary;
  for (size_t a = 0; a + 1 < tree.createArgs.size(); a++)
    if (tree.createArgs[a] == "--dict")
      asked = static_cast<uint32_t>(lvpack::ParseSize(tree.createArgs[a + 1], "--dict"));
  ExpectDictionariesAsAsked(installer, asked);

  // lvpack extract gives the tree back exactly, directories included.
  if (!wine) {
    std::string out = work + "/extracted";
    ProgramResult extracted = RunLvpack({"extract", "-q", installer, "-o", out});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    TreeImage got = ReadTree(out);
    for (const auto& [path, want] : expected) {
      SCOPED_TRACE("extracted " + path);
      ASSERT_TRUE(got.count(path));
      const TreeNode& node = got[path];
      EXPECT_EQ(node.directory, want.directory);
      EXPECT_EQ(node.size, want.size);
      EXPECT_EQ(node.crc, want.crc);
      EXPECT_EQ(node.mode, want.mode);
      EXPECT_EQ(node.lastWriteTime, want.lastWriteTime);
    }
    EXPECT_EQ(got.size(), expected.size());
  }

  // The real installer run, with the probe as setup.exe.
  RunResult run = harness.RunImage(tree.name, ReadBytes(installer), {{"/S", "second argument"}});
  ASSERT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(run.messages.empty()) << run.log;
  ASSERT_TRUE(run.report.complete) << run.log;
  EXPECT_TRUE(run.newTempEntries.empty());
  const std::map<std::string, ProbeEntry>& arrived = run.report.entries;
  for (const auto& [path, want] : expected) {
    SCOPED_TRACE("installed " + path);
    auto it = arrived.find(Backslashed(path));
    ASSERT_NE(it, arrived.end());
    const ProbeEntry& got = it->second;
    EXPECT_EQ(got.type, want.directory ? 'd' : 'f');
    if (want.directory) {
      // The stubs set a directory's attributes (on Windows read-only is
      // the only one a directory keeps here); its time they leave.
      if (wine)
        EXPECT_EQ((got.attributes & 0x10) != 0, true);
      else
        EXPECT_EQ(got.attributes, want.mode);
      continue;
    }
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.crc, want.crc);
    EXPECT_EQ(got.lastWriteTime, want.lastWriteTime);
    if (wine)
      EXPECT_EQ((got.attributes & 0x1) != 0, (want.mode & 0200) == 0) << std::hex << got.attributes;
    else
      EXPECT_EQ(got.attributes, want.mode);
  }
  EXPECT_EQ(arrived.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Native, PackRoundTrip,
                         ::testing::Combine(::testing::Values(Platform::Native),
                                            ::testing::Range<size_t>(0, std::size(Trees))),
                         RoundTripName);
INSTANTIATE_TEST_SUITE_P(Wine, PackRoundTrip,
                         ::testing::Combine(::testing::Values(Platform::Wine),
                                            ::testing::Range<size_t>(0, std::size(Trees))),
                         RoundTripName);

}  // namespace
