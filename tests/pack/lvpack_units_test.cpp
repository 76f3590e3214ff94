// The packer's own arithmetic: sizes and times on the command line, x86
// detection, the stub's window, the folder plan, and which names Windows
// takes for the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "tools/lvpack/lvpack_cli.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_plan.h"
#include "tools/lvpack/lvpack_progress.h"
#include "tools/lvpack/lvpack_tree.h"

using namespace lvpack;

TEST(LvpackCli, SizesAndTimes) {
  struct {
    const char* text;
    uint64_t value;
  } sizes[] = {{"4096", 4096}, {"64k", 65536}, {"64M", 64u << 20}, {"1GiB", 1u << 30}, {"512KB", 512u << 10}};
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSize(c.text, "--dict"), c.value);
  }
  for (const char* bad : {"", "k", "12x", "-1", "1.5M", "99999999999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseSize(bad, "--dict"), UsageError);
  }

  struct {
    const char* text;
    int64_t value;
  } times[] = {{"0", 0},
               {"@1700000000", 1700000000},
               {"2024-05-01", 1714521600},
               {"2024-05-01T12:00:00", 1714564800},
               {"2024-05-01 12:00:00Z", 1714564800}};
  for (const auto& c : times) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTime(c.text, "--mtime"), c.value);
  }
  for (const char* bad : {"", "yesterday", "2024-13-01", "2024-05-01T25:00:00", "@x", "2024-05-01junk"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseTime(bad, "--mtime"), UsageError);
  }
}

TEST(LvpackPlan, X86CodeByHeader) {
  auto pe = [](uint16_t machine, uint32_t offset = 0x80, size_t size = 0x200) {
    std::vector<uint8_t> b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    for (int i = 0; i < 4; i++) b[0x3C + i] = static_cast<uint8_t>(offset >> (8 * i));
    if (offset + 6 <= size) {
      b[offset] = 'P';
      b[offset + 1] = 'E';
      b[offset + 4] = static_cast<uint8_t>(machine);
      b[offset + 5] = static_cast<uint8_t>(machine >> 8);
    }
    return b;
  };
  auto elf = [](uint16_t machine, bool bigEndian = false) {
    std::vector<uint8_t> b(64, 0);
    b[0] = 0x7F;
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[5] = bigEndian ? 2 : 1;
    b[bigEndian ? 19 : 18] = static_cast<uint8_t>(machine);
    b[bigEndian ? 18 : 19] = static_cast<uint8_t>(machine >> 8);
    return b;
  };
  std::string text = "MZ is how this text starts, but it is no program at all...................";
  struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool x86;
  } cases[] = {
      {"PE i386", pe(0x14C), true},
      {"PE x86-64", pe(0x8664), true},
      {"PE ARM", pe(0x1C0), false},
      {"PE offset past the end", pe(0x14C, 0x1000), false},
      {"PE offset at the very end", pe(0x14C, 0x1FC), false},
      {"ELF i386", elf(3), true},
      {"ELF x86-64", elf(62), true},
      {"ELF x86-64 big-endian fields", elf(62, true), true},
      {"ELF ARM", elf(40), false},
      {"MZ text", std::vector<uint8_t>(text.begin(), text.end()), false},
      {"too short", {0x7F, 'E', 'L', 'F'}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsX86Code(c.bytes.data(), c.bytes.size()), c.x86);
  }
}

TEST(LvpackPlan, DictionariesAndTheStubsWindow) {
  const uint64_t K = 1024, M = 1024 * 1024;
  // The window slides: the dictionary and a 2 MiB reserve, whatever the
  // stream's size; never less than 4 KiB of history.
  EXPECT_EQ(StubWindowSize(512 * K), 2 * M + 512 * K);
  EXPECT_EQ(StubWindowSize(8 * M), 10 * M);
  EXPECT_EQ(StubWindowSize(0), 2 * M + 4 * K);
  EXPECT_EQ(DefaultSolidSize(64 * K), 2 * M + 64 * K);
  EXPECT_EQ(DefaultSolidSize(64 * M), 128 * M);
  // Level 8 cuts its folders where its parser's build stays within 2 GiB.
  EXPECT_EQ(LevelSolidSize(8, 120 * M), 160 * M);
  EXPECT_EQ(LevelSolidSize(8, 64 * M), 128 * M);
  EXPECT_EQ(LevelSolidSize(9, 120 * M), 240 * M);
  EXPECT_EQ(LevelSolidSize(1, 120 * M), 240 * M);
  // The parser takes a full default folder at levels 8 and 9, and no
  // longer stream: a larger file or --solid-size keeps liblzma's search.
  EXPECT_EQ(ParsedStreamLimit(8), LevelSolidSize(8, 120 * M));
  EXPECT_EQ(ParsedStreamLimit(9), LevelSolidSize(9, 120 * M));
  EXPECT_EQ(ParsedStreamLimit(7), 0u);
  struct {
    uint64_t stream;
    uint32_t configured;
    uint64_t dictionary;
  } cases[] = {
      {0, 64 * M, 4096},                                    // never below liblzma's smallest
      {1000, 64 * M, 4096},      {10 * M, 64 * M, 10 * M},  // no farther than the stream reaches
      {100 * M, 64 * M, 64 * M},                            // the configured one, however large the stream
      {3 * M, 64 * K, 64 * K},   {3000 * M, 256 * M, 256 * M},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    EXPECT_EQ(DictionaryForStream(c.stream, c.configured), c.dictionary);
  }
}

TEST(LvpackPlan, SimilarFilesTogetherWithinTheSolidSize) {
  std::vector<PlanFile> files = {
      {0, "b/zeta.txt", 100, false}, {1, "a/alpha.dll", 300, true}, {2, "c/beta.txt", 100, false},
      {3, "a/Beta.DLL", 300, true},  {4, "big.bin", 5000, false},   {5, "a/alpha.txt", 100, false},
      {6, ".profile", 50, false},    {7, "b/alpha.drv", 200, true},
  };
  for (PlanFile& f : files) f.contentKey = f.item;  // no two alike
  std::vector<FolderPlan> plan = PlanFolders(files, Bcj2Mode::Auto, 1000);
  // BCJ2 first, by file name; then data by extension ("" < bin < txt),
  // then by directory (b/zeta.txt before c/beta.txt), then by name.
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_TRUE(plan[0].bcj2);
  EXPECT_EQ(plan[0].files, (std::vector<size_t>{1, 7, 3}));
  EXPECT_EQ(plan[1].files, (std::vector<size_t>{6}));
  EXPECT_FALSE(plan[1].bcj2);
  EXPECT_EQ(plan[2].files, (std::vector<size_t>{4}));  // larger than the solid size: alone
  EXPECT_EQ(plan[3].files, (std::vector<size_t>{5, 0, 2}));
  for (const FolderPlan& f : plan)
    if (f.files.size() > 1) {
      EXPECT_LE(f.size, 1000u);
    }

  std::vector<FolderPlan> off = PlanFolders(files, Bcj2Mode::Off, 1000);
  for (const FolderPlan& f : off) EXPECT_FALSE(f.bcj2);
  std::vector<FolderPlan> on = PlanFolders(files, Bcj2Mode::On, 1 << 20);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_TRUE(on[0].bcj2);
  // Solid size 0: one file a folder.
  EXPECT_EQ(PlanFolders(files, Bcj2Mode::Auto, 0).size(), files.size());

  // The stub takes no BCJ2 folder of 2 GiB or more (its coders' outputs
  // would pass 4 GiB together): such folders are cut below, and a larger
  // program goes into an LZMA folder, at any solid size and with BCJ2 on.
  std::vector<PlanFile> large = {{0, "a.exe", 1536ull << 20, true},
                                 {1, "b.exe", 1536ull << 20, true},
                                 {2, "huge.exe", MaxBcj2FolderSize + 1, true}};
  for (FolderCut cutting : {FolderCut::Fullest, FolderCut::Even})
    for (Bcj2Mode mode : {Bcj2Mode::Auto, Bcj2Mode::On}) {
      std::vector<FolderPlan> cuts = PlanFolders(large, mode, MaxFolderSize, cutting);
      ASSERT_EQ(cuts.size(), 3u);
      EXPECT_TRUE(cuts[0].bcj2 && cuts[1].bcj2);
      EXPECT_FALSE(cuts[2].bcj2);
      EXPECT_EQ(cuts[2].files, std::vector<size_t>{2});
      for (const FolderPlan& f : cuts) {
        if (f.bcj2) {
          EXPECT_LE(f.size, MaxBcj2FolderSize);
        }
      }
    }
}

TEST(LvpackPlan, CopiesFollowTheFirstOfThem) {
  // c.txt has a.txt's bytes; d.txt has its key but not its size.
  std::vector<PlanFile> files = {{0, "a.txt", 100, false, 1},
                                 {1, "b.txt", 100, false, 2},
                                 {2, "c.txt", 100, false, 1},
                                 {3, "d.txt", 50, false, 1},
                                 {4, "e.dll", 100, true, 1}};
  std::vector<FolderPlan> plan = PlanFolders(files, Bcj2Mode::Auto, 1000);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].files, (std::vector<size_t>{4}));  // another kind: never moved across
  EXPECT_EQ(plan[1].files, (std::vector<size_t>{0, 2, 1, 3}));
}

TEST(LvpackPlan, EvenCutKeepsTheFolderCountAndShrinksTheLargest) {
  // Code: ten files of 100 bytes; data: 300, 4000 (above the solid size),
  // then four of 200.
  std::vector<PlanFile> files;
  for (size_t i = 0; i < 10; i++) files.push_back({i, "c" + std::to_string(i) + ".dll", 100, true});
  files.push_back({10, "d0.bin", 300, false});
  files.push_back({11, "d1.bin", 4000, false});
  for (size_t i = 12; i < 16; i++) files.push_back({i, "d" + std::to_string(i) + ".bin", 200, false});
  auto sizes = [](const std::vector<FolderPlan>& plan) {
    std::vector<uint64_t> s;
    for (const FolderPlan& f : plan) s.push_back(f.size);
    return s;
  };
  EXPECT_EQ(sizes(PlanFolders(files, Bcj2Mode::Auto, 700)), (std::vector<uint64_t>{700, 300, 300, 4000, 600, 200}));
  std::vector<FolderPlan> even = PlanFolders(files, Bcj2Mode::Auto, 700, FolderCut::Even);
  EXPECT_EQ(sizes(even), (std::vector<uint64_t>{500, 500, 300, 4000, 400, 400}));
  EXPECT_TRUE(even[1].bcj2);
  EXPECT_FALSE(even[2].bcj2);  // kinds are never mixed
  // The order of the files is the same either way.
  std::vector<size_t> fullestOrder, evenOrder;
  for (const FolderPlan& f : PlanFolders(files, Bcj2Mode::Auto, 700))
    fullestOrder.insert(fullestOrder.end(), f.files.begin(), f.files.end());
  for (const FolderPlan& f : even) evenOrder.insert(evenOrder.end(), f.files.begin(), f.files.end());
  EXPECT_EQ(evenOrder, fullestOrder);
  // Solid size 0 or one that holds everything: nothing to even out.
  EXPECT_EQ(PlanFolders(files, Bcj2Mode::Auto, 0, FolderCut::Even).size(), files.size());
  EXPECT_EQ(sizes(PlanFolders(files, Bcj2Mode::Auto, 1 << 20, FolderCut::Even)), (std::vector<uint64_t>{1000, 5100}));
}

TEST(LvpackPlan, CopiesWaitInBatchesWithinReach) {
  // Files by size and content key; differs lists files whose bytes are
  // not those of the first file of their size and key.
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes, keys;
    std::set<size_t> differs;
    uint64_t dictionary;
    std::vector<size_t> order;
    std::vector<LzmaRepeat> repeats;
  };
  const Case cases[] = {
      {"no copies", {3000, 4000}, {1, 2}, {}, 1 << 20, {0, 1}, {}},
      {"behind the files before them, copy of a copy",
       {2000, 2000, 2000, 3000, 1000},
       {1, 1, 1, 2, 5},
       {},
       1 << 20,
       {0, 3, 4, 1, 2},
       {{6000, 2000, 0}, {8000, 2000, 6000}}},
      {"other bytes, small copies stay", {2000, 2000, 500, 500}, {1, 1, 4, 4}, {1}, 1 << 20, {0, 1, 2, 3}, {}},
      {"in before the original goes out of reach",
       {3000, 3000, 60000, 60000},
       {1, 1, 2, 6},
       {},
       100000,
       {0, 2, 1, 3},
       {{63000, 3000, 0}}},
      {"never in reach", {5000, 5000}, {1, 1}, {}, 4096, {0, 1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyLayout layout =
        LayOutCopies(c.sizes, c.keys, c.dictionary, [&](size_t, size_t b) { return !c.differs.count(b); });
    EXPECT_EQ(layout.order, c.order);
    ASSERT_EQ(layout.repeats.size(), c.repeats.size());
    for (size_t i = 0; i < c.repeats.size(); i++) {
      EXPECT_EQ(layout.repeats[i].offset, c.repeats[i].offset);
      EXPECT_EQ(layout.repeats[i].length, c.repeats[i].length);
      EXPECT_EQ(layout.repeats[i].source, c.repeats[i].source);
    }
  }
  // A folder the dictionary holds is searched whole. In a larger one
  // the match finder searches less than the dictionary, so that copies
  // can go in between; every copy still reaches its original.
  auto all = [](size_t, size_t) { return true; };
  EXPECT_EQ(LayOutCopies({3000, 1000, 3000}, {1, 2, 1}, 70000, all).searchDictionary, 70000u);
  std::vector<uint64_t> sizes, keys;
  for (uint64_t i = 0; i < 30; i++) {
    sizes.insert(sizes.end(), {10000, 10000});
    keys.insert(keys.end(), {i, i});
  }
  CopyLayout spread = LayOutCopies(sizes, keys, 100000, all);
  EXPECT_LT(spread.searchDictionary, 100000u);
  EXPECT_GE(spread.searchDictionary, 25000u);
  ASSERT_EQ(spread.repeats.size(), 30u);
  for (const LzmaRepeat& r : spread.repeats) EXPECT_LE(r.offset - r.source, 100000u);
}

TEST(LvpackText, StrictUtf8) {
  struct {
    const char* name;
    std::string bytes;
    bool valid;
    std::u16string text;
  } cases[] = {
      {"ASCII", "abc", true, u"abc"},
      {"Latin", "caf\xC3\xA9", true, u"caf\u00E9"},
      {"astral", "\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"overlong", "\xC0\x80", false, u""},
      {"surrogate", "\xED\xA0\x80", false, u""},
      {"truncated", "\xE2\x82", false, u""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, u""},
      {"stray continuation", "\x80", false, u""},
      {"Latin-1 byte", "caf\xE9", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string out;
    EXPECT_EQ(DecodeUtf8(c.bytes, out), c.valid);
    if (c.valid) {
      EXPECT_EQ(out, c.text);
      EXPECT_EQ(EncodeUtf8(out), c.bytes);
    }
  }
}

TEST(LvpackPlan, CodeRangesFromSectionHeaders) {
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  // PE: .text (code) at 0x400 for 0x300 bytes, .data at 0x700, .exec
  // (executable, not marked code) at 0x900 running past the file's end.
  std::vector<uint8_t> pe(0xA00, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  put32(pe, 0x3C, 0x80);
  pe[0x80] = 'P';
  pe[0x81] = 'E';
  pe[0x84] = 0x4C;
  pe[0x85] = 0x01;
  pe[0x86] = 3;     // sections
  pe[0x94] = 0xE0;  // optional header size
  struct {
    uint32_t size, offset, characteristics;
  } sections[] = {{0x300, 0x400, 0x60000020}, {0x200, 0x700, 0xC0000040}, {0x400, 0x900, 0x20000000}};
  for (int s = 0; s < 3; s++) {
    size_t h = 0x80 + 24 + 0xE0 + 40 * s;
    put32(pe, h + 16, sections[s].size);
    put32(pe, h + 20, sections[s].offset);
    put32(pe, h + 36, sections[s].characteristics);
  }
  using Ranges = std::vector<std::pair<size_t, size_t>>;
  EXPECT_EQ(X86CodeRanges(pe.data(), pe.size()), (Ranges{{0x400, 0x700}, {0x900, 0xA00}}));

  // ELF64 with an executable .text and a data section.
  std::vector<uint8_t> elf(0x400, 0);
  elf[0] = 0x7F;
  elf[1] = 'E';
  elf[2] = 'L';
  elf[3] = 'F';
  elf[4] = 2;
  elf[5] = 1;
  elf[18] = 62;
  put32(elf, 0x28, 0x200);  // section headers
  elf[0x3A] = 64;
  elf[0x3C] = 2;
  size_t text = 0x200, data = 0x240;
  put32(elf, text + 4, 1);
  put32(elf, text + 8, 0x6);  // alloc, exec
  put32(elf, text + 24, 0x100);
  put32(elf, text + 32, 0x80);
  put32(elf, data + 4, 1);
  put32(elf, data + 8, 0x3);  // write, alloc
  put32(elf, data + 24, 0x180);
  put32(elf, data + 32, 0x40);
  EXPECT_EQ(X86CodeRanges(elf.data(), elf.size()), (Ranges{{0x100, 0x180}}));

  // Read through a reader, as from a file: the same ranges, from a few
  // small reads of the headers; a reader that fails from some offset on
  // (a file cut short) gives what could be read, or all of it.
  for (const std::vector<uint8_t>* image : {&pe, &elf}) {
    size_t readBytes = 0;
    uint64_t failFrom = image->size();
    HeaderReader read = [&](uint64_t offset, size_t count, uint8_t* out) {
      if (offset + count > failFrom) return false;
      std::copy(image->begin() + offset, image->begin() + offset + count, out);
      readBytes += count;
      return true;
    };
    EXPECT_EQ(X86CodeRanges(image->size(), read), X86CodeRanges(image->data(), image->size()));
    EXPECT_LT(readBytes, 400u);
    for (failFrom = 0; failFrom < image->size(); failFrom += 4) {
      Ranges ranges = X86CodeRanges(image->size(), read);
      ASSERT_FALSE(ranges.empty());
    }
  }

  // Headers that name no code: all of it.
  std::string text2 = "plain text, no program";
  EXPECT_EQ(X86CodeRanges(reinterpret_cast<const uint8_t*>(text2.data()), text2.size()), (Ranges{{0, text2.size()}}));
}

TEST(LvpackPlan, TextByItsBytes) {
  std::string prose = "Plain text,\twith tabs\r\nand lines, and UTF-8: caf\xC3\xA9.\n";
  std::string large;
  while (large.size() < (8u << 20)) large += prose;
  std::string binary(4096, '\0');
  for (size_t i = 0; i < binary.size(); i++) binary[i] = static_cast<char>(i * 7);
  std::string mostlyText = large;
  mostlyText.replace(0, binary.size(), binary);  // a little binary in much text
  // Large data is judged by 64 KiB blocks spread over it: binary between
  // them is not seen, binary in them is.
  std::string gaps = large.substr(0, 8u << 20), blocks = gaps;
  for (size_t at = 0; at < gaps.size(); at += 128u << 10)
    for (size_t i = 64u << 10; i < (128u << 10); i++) {
      gaps[at + i] = '\0';
      blocks[at + i - (64u << 10)] = '\0';
    }
  struct {
    const char* name;
    std::string bytes;
    bool text;
  } cases[] = {{"prose", prose, true},
               {"large prose", large, true},
               {"binary", binary, false},
               {"text with a binary head", mostlyText, true},
               {"binary between the sampled blocks", gaps, true},
               {"binary in the sampled blocks", blocks, false},
               {"empty", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(IsMostlyText(bytes, c.bytes.size()), c.text);
    // The same, piece by piece, in pieces that cut across the blocks.
    TextSample sample(c.bytes.size());
    for (size_t at = 0; at < c.bytes.size(); at += 77777) sample.Add(bytes + at, std::min<size_t>(77777, c.bytes.size() - at));
    EXPECT_EQ(sample.MostlyText(), c.text);
  }
}

TEST(LvpackTree, ExcludePatterns) {
  struct {
    const char* pattern;
    const char* path;
    bool directory;
    bool excluded;
  } cases[] = {
      {"*.pdb", "app.pdb", false, true},
      {"*.pdb", "bin/x/app.pdb", false, true},
      {"*.pdb", "app.pdb.txt", false, false},
      {"*.pdb", ".pdb", false, true},
      {"docs/drafts", "docs/drafts", true, true},
      {"docs/drafts", "more/docs/drafts", true, false},
      {"/setup.exe", "setup.exe", false, true},
      {"/setup.exe", "sub/setup.exe", false, false},
      {"docs/*", "docs/a.txt", false, true},
      {"docs/*", "docs/sub/a.txt", false, false},
      {"cache/", "cache", true, true},
      {"cache/", "cache", false, false},
      {"cache/", "a/cache", true, true},
      {"?.tmp", "a.tmp", false, true},
      {"?.tmp", "ab.tmp", false, false},
      {"[ab].log", "b.log", false, true},
      {"*", "x/y", false, true},
      {"x*y", "x/y", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + c.path);
    EXPECT_EQ(IsExcluded({c.pattern}, c.path, c.directory), c.excluded);
  }
  EXPECT_TRUE(IsExcluded({"*.a", "*.b"}, "x.b", false));
  EXPECT_FALSE(IsExcluded({}, "x.b", false));
}

// Off a terminal the progress is plain lines: one at most every interval
// while a step runs, a closing one for a step that showed any, nothing
// for a step too short to show one.
TEST(LvpackProgress, LinesForLogs) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    ProgressBar quick(ProgressBar::Mode::Lines, out, std::chrono::hours(1));
    quick.Start("Reading", 100);
    quick.Advance(100);
    quick.Finish();
    ProgressBar lines(ProgressBar::Mode::Lines, out, std::chrono::seconds(0));
    lines.Start("Packing", 3u << 20);
    lines.Advance(1u << 20);
    lines.Advance(2u << 20);
    lines.Finish();
    ProgressBar off(ProgressBar::Mode::Off, out, std::chrono::seconds(0));
    off.Start("Packing", 10);
    off.Advance(10);
  }
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\033'), std::string::npos);
  EXPECT_EQ(text.find("Reading"), std::string::npos) << text;
  EXPECT_NE(text.find("lvpack: Packing 1.0 / 3.0 MiB (33%)\nlvpack: Packing 3.0 / 3.0 MiB (100%)\n"
                      "lvpack: Packing 3.0 / 3.0 MiB (100%), done in 0 s\n"),
            std::string::npos)
      << text;
}

// Names Windows takes for one file (each unit upper-cased by Unicode's
// simple mapping, over the whole path), and names that only look alike,
// which stay apart.
TEST(LvpackTree, SameNameKey) {
  const std::pair<std::u16string, std::u16string> same[] = {
      {u"Setup.EXE", u"setup.exe"},
      {u"\u0160ablona.txt", u"\u0161ablona.txt"},  // Latin Extended-A: S and s with caron
      {u"\u0178.txt", u"\u00FF.txt"},              // Y and y with diaeresis
      {u"\u0393\u03A1\u0391\u039C\u039C\u0391", u"\u03B3\u03C1\u03B1\u03BC\u03BC\u03B1"},  // Greek
      {u"\u03C3", u"\u03C2"},                                                              // sigma and final sigma
      {u"\u0416\u0443\u0440\u043D\u0430\u043B\\a", u"\u0436\u0443\u0440\u043D\u0430\u043B\\A"},  // Cyrillic, two parts
      {u"\u0531\u0562", u"\u0561\u0532"},                                                        // Armenian
      {u"\U0001F600x", u"\U0001F600X"},  // a surrogate pair stays, the rest folds
  };
  for (const auto& [a, b] : same) {
    SCOPED_TRACE(EncodeUtf8(a) + " / " + EncodeUtf8(b));
    EXPECT_EQ(SameNameKey(a), SameNameKey(b));
  }
  const std::pair<std::u16string, std::u16string> apart[] = {
      {u"a.txt", u"\u0430.txt"},  // Latin a and Cyrillic a
      {u"K.txt", u"\u212A.txt"},  // K and the Kelvin sign
      {u"\u00DF", u"SS"},         // sharp s has no one-unit uppercase
      {u"O.txt", u"\u039F.txt"},  // Latin and Greek capital O
      {u"dir\\a", u"dir\\b"},
  };
  for (const auto& [a, b] : apart) {
    SCOPED_TRACE(EncodeUtf8(a) + " / " + EncodeUtf8(b));
    EXPECT_NE(SameNameKey(a), SameNameKey(b));
  }
}
