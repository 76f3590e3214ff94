// The installer configuration block: what lvpack writes, the stub's parser
// reads back the same; every damage the parser must refuse; create's
// checks of the options.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "sfx/installer_configuration.h"
#include "tools/lvpack/lvpack_configuration.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_installer_file.h"

namespace {

using lvpack::ConfigurationInfo;

// Checks the installer configuration block from both sides: the stub's parser must read back what
// lvpack writes, and must refuse blocks that are damaged or forged. Full supplies a configuration
// with its texts and switches set; Record, Utf16 and BlockOf assemble blocks from raw records, and
// Reseal makes size and CRC match again after a change. The fixture calls lvpack::InitStubTables
// before each block test. The last two tests leave the block aside and cover the checks of
// create's options and the splitting of the run command.
ConfigurationInfo Full() {
  ConfigurationInfo c;
  c.exitCodeSetup = true;
  c.program = "bin\\app.msi";
  c.arguments = "/qn \"TARGET=C:\\Program Files\\x\"";
  c.quietSwitches = {"/S", "/quiet"};
  c.extractSwitch = "/extract";
  return c;
}

// Narrows each unit to one char, which keeps the text intact for the ASCII strings used here.
std::string Text(const ConfigurationText& t) {
  std::string s;
  for (uint32_t i = 0; i < t.units; i++) s.push_back(static_cast<char>(t.Unit(i)));
  return s;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is made unsigned before the shift; as an int, a value of 0x80 or more would be
  // shifted into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Sets the size field to the records' size and the CRC to the one that
// matches, as a careful forger would.
void Reseal(std::vector<uint8_t>& block) {
  // The block must hold at least a trailer, or this subtraction wraps around.
  size_t trailer = block.size() - ConfigurationTrailerSize;
  Put32(block, trailer, static_cast<uint32_t>(trailer));
  // The CRC covers the records and the trailer's first 8 bytes, which are size and version, so the
  // size has to be in place first. With 10 bytes of records it covers 18 bytes and is stored at
  // offset 18.
  std::vector<uint8_t> covered(block.begin(), block.begin() + trailer + 8);
  Put32(block, trailer + 8, CalculateCrc(covered.data(), static_cast<uint32_t>(covered.size())));
}

// A record is its id, the value's length in two bytes, low byte first, and the value. Utf16("/S")
// is 4 bytes long, so its record takes 7. The length field holds at most 65535.
std::vector<uint8_t> Record(uint8_t id, const std::vector<uint8_t>& value) {
  std::vector<uint8_t> r = {id, static_cast<uint8_t>(value.size()), static_cast<uint8_t>(value.size() >> 8)};
  for (uint8_t b : value) r.push_back(b);
  return r;
}

// Gives each char a zero high byte, which is right for ASCII only; other units are written as raw
// bytes in the cases.
std::vector<uint8_t> Utf16(const std::string& s) {
  std::vector<uint8_t> v;
  for (char c : s) {
    v.push_back(static_cast<uint8_t>(c));
    v.push_back(0);
  }
  return v;
}

// A block of the given records, sealed.
std::vector<uint8_t> BlockOf(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> block;
  for (const auto& r : records) block.insert(block.end(), r.begin(), r.end());
  // Records go in unchecked and in the order given, so a block can hold repeated or unknown ones.
  // The mark fills the trailer's last bytes; size and CRC stay zero until Reseal sets them.
  std::vector<uint8_t> trailer(ConfigurationTrailerSize, 0);
  Put32(trailer, 4, ConfigurationVersion);
  std::copy(std::begin(ConfigurationMark), std::end(ConfigurationMark), trailer.end() - ConfigurationMarkSize);
  block.insert(block.end(), trailer.begin(), trailer.end());
  Reseal(block);
  return block;
}

bool Parses(const std::vector<uint8_t>& block) {
  InstallerConfiguration c;
  return ParseInstallerConfiguration(block.data(), static_cast<uint32_t>(block.size()), c);
}

class ConfigurationBlock : public testing::Test {
 protected:
  void SetUp() override { lvpack::InitStubTables(); }
};

}  // namespace

TEST_F(ConfigurationBlock, WhatLvpackWritesTheStubReads) {
  std::vector<uint8_t> block = lvpack::ConfigurationBlock(Full());
  uint32_t recordsSize = 0;
  // The second argument is the number of bytes in front of the trailer, here exactly the records.
  ASSERT_EQ(ReadConfigurationTrailer(block.data() + block.size() - ConfigurationTrailerSize,
                                     static_cast<uint32_t>(block.size() - ConfigurationTrailerSize), &recordsSize),
            TrailerPresent);
  EXPECT_EQ(recordsSize, block.size() - ConfigurationTrailerSize);
  InstallerConfiguration c;
  ASSERT_TRUE(ParseInstallerConfiguration(block.data(), static_cast<uint32_t>(block.size()), c));
  EXPECT_EQ(c.exitCode, ExitCodeSetup);
  EXPECT_EQ(Text(c.program), "bin\\app.msi");
  EXPECT_EQ(Text(c.arguments), Full().arguments);
  ASSERT_EQ(c.quietSwitchCount, 2u);
  EXPECT_EQ(Text(c.quietSwitches[1]), "/quiet");
  EXPECT_EQ(Text(c.extractSwitch), "/extract");
  // Switches match without regard to case but only as a whole: one unit too many ("/SS") or too
  // few ("/quie") fails.
  EXPECT_TRUE(ConfigurationTextMatches(c.quietSwitches[1], "/QUIET"));
  EXPECT_TRUE(ConfigurationTextMatches(c.quietSwitches[0], "/s"));
  EXPECT_FALSE(ConfigurationTextMatches(c.quietSwitches[0], "/SS"));
  EXPECT_FALSE(ConfigurationTextMatches(c.quietSwitches[1], "/quie"));

  // Only an exit code: every text is unset.
  ConfigurationInfo exitOnly;
  exitOnly.exitCodeSetup = true;
  block = lvpack::ConfigurationBlock(exitOnly);
  // c still holds the texts of the first block, so the zeros below also show that parsing leaves
  // nothing over from an earlier parse.
  ASSERT_TRUE(ParseInstallerConfiguration(block.data(), static_cast<uint32_t>(block.size()), c));
  EXPECT_EQ(c.program.units + c.arguments.units + c.extractSwitch.units + c.quietSwitchCount, 0u);
}

TEST_F(ConfigurationBlock, TrailerMarksPresenceAndBoundsTheSize) {
  std::vector<uint8_t> block = lvpack::ConfigurationBlock(Full());
  const uint8_t* trailer = block.data() + block.size() - ConfigurationTrailerSize;
  uint32_t records = static_cast<uint32_t>(block.size() - ConfigurationTrailerSize), size = 0;
  EXPECT_EQ(ReadConfigurationTrailer(trailer, records - 1, &size), TrailerDamaged);  // reaches before the file
  std::vector<uint8_t> unmarked = block;
  // The last byte belongs to the mark. Without the mark the trailer counts as absent, not as
  // damaged.
  unmarked.back() ^= 1;
  EXPECT_EQ(ReadConfigurationTrailer(unmarked.data() + unmarked.size() - ConfigurationTrailerSize, records, &size),
            TrailerAbsent);
  std::vector<uint8_t> huge = block;
  Put32(huge, huge.size() - ConfigurationTrailerSize, MaxConfigurationRecords + 1);
  // The room in front is given as the largest 32-bit value, so the size can fail only on its upper
  // limit and not for want of bytes.
  EXPECT_EQ(ReadConfigurationTrailer(huge.data() + huge.size() - ConfigurationTrailerSize, 0xFFFFFFFFu, &size),
            TrailerDamaged);
}

TEST_F(ConfigurationBlock, DamageIsRefused) {
  const std::vector<uint8_t> good = lvpack::ConfigurationBlock(Full());
  // If the undamaged block were refused too, the refusals below would prove nothing.
  ASSERT_TRUE(Parses(good));
  const size_t trailer = good.size() - ConfigurationTrailerSize;
  struct Case {
    const char* label;
    std::function<std::vector<uint8_t>()> make;
  } cases[] = {
      {"cut short: a record byte missing",
       [&] {
         auto b = good;
         b.erase(b.begin() + 1);
         return b;
       }},
      {"cut short, sealed again",
       [&] {
         auto b = good;
         // Byte 1 is the low byte of the first record's length. Without it the high byte and the
         // first value byte are taken for the length: an exit code record of id, 1, 0, 1 would
         // claim 256 bytes. Size and CRC match again, so the records themselves must give it away.
         b.erase(b.begin() + 1);
         Reseal(b);
         return b;
       }},
      {"wrong check value",
       [&] {
         auto b = good;
         // The CRC starts 8 bytes into the trailer; the records and the size stay as they were.
         b[trailer + 8] ^= 0x40;
         return b;
       }},
      {"a record byte changed",
       [&] {
         auto b = good;
         // Not sealed again, so the CRC has to catch the change.
         b[5] ^= 0x01;
         return b;
       }},
      {"unknown version",
       [&] {
         auto b = good;
         Put32(b, trailer + 4, 2);
         // Sealed again, so that the version is the only thing wrong.
         Reseal(b);
         return b;
       }},
      {"size that disagrees",
       [&] {
         auto b = good;
         Put32(b, trailer, Get32(b, trailer) - 1);
         return b;
       }},
      {"unknown record", [] { return BlockOf({Record(9, {0})}); }},
      {"exit code twice",
       [] {
         // Each of the two records is valid alone and both say the same; the repetition is what
         // must be refused.
         return BlockOf({Record(RecordExitCode, {1}), Record(RecordExitCode, {1})});
       }},
      {"exit code out of range", [] { return BlockOf({Record(RecordExitCode, {2})}); }},
      {"exit code of two bytes",
       [] {
         // Read as a 16-bit number this would be the valid value 1, so the case tests the length
         // of the value.
         return BlockOf({Record(RecordExitCode, {1, 0})});
       }},
      {"program twice",
       [] {
         return BlockOf({Record(RecordProgram, Utf16("a")), Record(RecordProgram, Utf16("b"))});
       }},
      {"arguments without a program", [] { return BlockOf({Record(RecordArguments, Utf16("/qn"))}); }},
      {"program above its folder", [] { return BlockOf({Record(RecordProgram, Utf16("..\\x.exe"))}); }},
      {"program with a drive", [] { return BlockOf({Record(RecordProgram, Utf16("C:\\x.exe"))}); }},
      {"program from the root", [] { return BlockOf({Record(RecordProgram, Utf16("\\x.exe"))}); }},
      {"program with an empty part", [] { return BlockOf({Record(RecordProgram, Utf16("a\\\\x.exe"))}); }},
      {"program with a quote", [] { return BlockOf({Record(RecordProgram, Utf16("a\".exe"))}); }},
      {"program with a pattern", [] { return BlockOf({Record(RecordProgram, Utf16("bin\\*.exe"))}); }},
      {"empty text", [] { return BlockOf({Record(RecordExtractSwitch, {})}); }},
      {"odd text length",
       [] {
         // Three bytes are one and a half units.
         return BlockOf({Record(RecordExtractSwitch, {'/', 0, 'x'})});
       }},
      {"zero unit in a text",
       [] {
         // Code that stops at a zero would see the program "a", while the record's length covers
         // three units.
         return BlockOf({Record(RecordProgram, {'a', 0, 0, 0, 'b', 0})});
       }},
      {"switch with a blank", [] { return BlockOf({Record(RecordQuietSwitch, Utf16("/a b"))}); }},
      {"switch beyond ASCII",
       [] {
         return BlockOf({Record(RecordQuietSwitch, {0xE9, 0})});
       }},
      {"record header cut",
       [] {
         auto b = BlockOf({Record(RecordExitCode, {1})});
         // The record is id, 1, 0, 1; removing the last two bytes leaves 2, less than the 3 that a
         // record header takes.
         b.erase(b.begin() + 2, b.begin() + 4);
         Reseal(b);
         return b;
       }},
      {"record longer than the records",
       [] {
         // Written out by hand, since Record would fill in the true length: the header claims 9
         // value bytes and 2 follow.
         return BlockOf({{RecordExtractSwitch, 9, 0, '/', 0}});
       }},
      {"too many quiet switches",
       [] {
         std::vector<std::vector<uint8_t>> r;
         // The <= makes one switch more than allowed. Their numbers keep them distinct, so none is
         // refused as a repetition.
         for (uint32_t i = 0; i <= MaxQuietSwitches; i++)
           r.push_back(Record(RecordQuietSwitch, Utf16("/" + std::to_string(i))));
         return BlockOf(r);
       }},
      {"shorter than a trailer",
       [&] { return std::vector<uint8_t>(good.end() - ConfigurationTrailerSize + 1, good.end()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(Parses(c.make()));
  }
  // The forged blocks above are refused for their content, not their seal.
  EXPECT_TRUE(Parses(BlockOf({Record(RecordExitCode, {1}), Record(RecordProgram, Utf16("a\\b.exe")),
                              Record(RecordArguments, Utf16("x")), Record(RecordQuietSwitch, Utf16("/S"))})));
}

TEST_F(ConfigurationBlock, CreateChecksTheOptions) {
  // Stands in for the packed tree. It knows files alone, so the directory "bin" is not found, and
  // it takes forward slashes, while the checked program comes back with backslashes.
  auto inTree = [](const std::string& path) { return path == "setup.exe" || path == "bin/app.msi"; };
  lvpack::ConfigurationOptions o;
  o.run = "bin/app.msi /qn";
  o.quietSwitches = {"/S"};
  ConfigurationInfo info = lvpack::CheckConfiguration(o, inTree);
  EXPECT_EQ(info.program, "bin\\app.msi");
  EXPECT_EQ(info.arguments, "/qn");

  struct Case {
    const char* label;
    std::function<void(lvpack::ConfigurationOptions&)> set;
    bool usage;  // a usage error, else a fault of the tree
  } cases[] = {
      {"program not in the tree", [](auto& x) { x.run = "missing.exe"; }, false},
      {"program is a directory of the tree", [](auto& x) { x.run = "bin"; }, false},
      {"program above the tree", [](auto& x) { x.run = "../setup.exe"; }, true},
      {"absolute program", [](auto& x) { x.run = "/bin/sh"; }, true},
      {"no program", [](auto& x) { x.run = "  /qn"; }, true},
      {"switch with a blank", [](auto& x) { x.quietSwitches = {"/a b"}; }, true},
      {"switch twice in other case",
       [](auto& x) {
         x.quietSwitches = {"/S", "/s"};
       },
       true},
      {"extract switch also quiet", [](auto& x) { x.extractSwitch = "/s"; }, true},
      {"empty extract switch", [](auto& x) { x.extractSwitch = ""; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case changes a fresh copy of the valid options, so only what it sets can fail. The
    // extract switch "/s" clashes with the "/S" that the copy brings along.
    lvpack::ConfigurationOptions x = o;
    c.set(x);
    if (c.usage)
      EXPECT_THROW(lvpack::CheckConfiguration(x, inTree), UsageError);
    else
      EXPECT_THROW(lvpack::CheckConfiguration(x, inTree), PackError);
  }
}

TEST(SplitRunCommand, ProgramThenArgumentsAsWritten) {
  struct Case {
    const char* text;
    const char* program;
    const char* arguments;
  } cases[] = {
      {"app.msi /qn", "app.msi", "/qn"},
      {"\"my app.exe\" /S \"a b\"", "my app.exe", "/S \"a b\""},
      {"tool.exe", "tool.exe", ""},
      {"tool.exe \t  x  ", "tool.exe", "x  "},
      {"\"unclosed name", "unclosed name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    lvpack::RunCommand r = lvpack::SplitRunCommand(c.text);
    EXPECT_EQ(r.program, c.program);
    EXPECT_EQ(r.arguments, c.arguments);
  }
}
