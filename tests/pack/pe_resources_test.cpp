// The resource section and checksum writer on small images made here; the
// installers lvpack writes from the real stub are checked by independent
// readers in tests/win32/installer_resources_test.sh.
#include "tools/lvpack/pe_resources.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/lvpack/lvpack_error.h"

using namespace lvpack;

namespace {

// Builds small PE and .ico images byte by byte, hands them to the resource writer and reads the
// results back at fixed offsets. TinyImage and IconFile give valid input; the refusal tests mostly
// copy it and spoil one field, so that a throw has one cause. Pe, Optional and Sections follow
// from the layout TinyImage writes, so a change there moves what the tests read. The Put and Get
// helpers are little-endian and do not check the vector's end.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift: 0xFE << 24, needed for 0xFEEF04BD below, does not
  // fit a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A PE32 image of headers (0x200 bytes) and one 0x200-byte section at
// RVA 0x1000; PE header at 0x80.
const size_t Pe = 0x80, Optional = Pe + 24, Sections = Optional + 224;
std::vector<uint8_t> TinyImage() {
  std::vector<uint8_t> b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, Pe);
  std::memcpy(&b[Pe], "PE\0\0", 4);
  Put16(b, Pe + 4, 0x14C);
  Put16(b, Pe + 6, 1);
  // 224 is 96 bytes of fixed fields plus 16 data directories of 8 bytes; the directory count goes
  // to offset 92.
  Put16(b, Pe + 20, 224);
  Put16(b, Optional, 0x10B);
  Put32(b, Optional + 32, 0x1000);
  Put32(b, Optional + 36, 0x200);
  // Headers and section take one 0x1000 page each, so the image ends at 0x2000, where an added
  // section has to start.
  Put32(b, Optional + 56, 0x2000);
  Put32(b, Optional + 60, 0x200);
  Put32(b, Optional + 92, 16);
  std::memcpy(&b[Sections], ".text", 5);
  Put32(b, Sections + 8, 0x100);
  Put32(b, Sections + 12, 0x1000);
  Put32(b, Sections + 16, 0x200);
  Put32(b, Sections + 20, 0x200);
  // 7 is odd, so these 256 bytes all differ and a shifted copy of the section would show.
  for (size_t i = 0x200; i < 0x300; i++) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

std::vector<uint8_t> IconFile(const std::vector<std::vector<uint8_t>>& images) {
  std::vector<uint8_t> f(6 + 16 * images.size(), 0);
  Put16(f, 2, 1);
  Put16(f, 4, static_cast<uint32_t>(images.size()));
  for (size_t i = 0; i < images.size(); i++) {
    size_t at = 6 + 16 * i;
    f[at] = f[at + 1] = 16;
    Put16(f, at + 4, 1);
    Put16(f, at + 6, 32);
    Put32(f, at + 8, static_cast<uint32_t>(images[i].size()));
    // No image is appended yet, so f.size() is the directory alone. Two images from Dib() start at
    // 6 + 32 = 38 and 38 + 1128 = 1166. The sum holds for one or two images.
    Put32(f, at + 12, static_cast<uint32_t>(f.size() + (i ? images[0].size() : 0)));
  }
  for (const auto& image : images) f.insert(f.end(), image.begin(), image.end());
  return f;
}

std::vector<uint8_t> Dib() {
  // A 40-byte header, 16 x 16 pixels of 4 bytes and 16 mask rows padded to 4 bytes: 1128 bytes.
  std::vector<uint8_t> d(40 + 16 * 16 * 4 + 64, 0x11);
  Put32(d, 0, 40);
  return d;
}

}  // namespace

TEST(PeResources, DottedVersions) {
  struct {
    const char* text;
    bool ok;
    // Two parts share a word, the earlier in the upper half: 10.20 is 0xA0014. Parts left out
    // count as 0.
    uint32_t high = 0, low = 0;
  } cases[] = {{"1.2.3", true, 0x10002, 0x30000},
               {"1", true, 0x10000, 0},
               {"65535.0.0.7", true, 0xFFFF0000, 7},
               {"10.20.30.40", true, 0xA0014, 0x1E0028},
               {"1.2.3.4.5", false},
               {"65536", false},
               {"1..2", false},
               {"1.2-beta", false},
               {"", false},
               {"v1", false},
               {"1.", false},
               {"000001.2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The nonzero start values show that left-out parts are really written as 0.
    uint32_t high = 0xDEAD, low = 0xBEEF;
    EXPECT_EQ(ParseDottedVersion(c.text, high, low), c.ok);
    if (c.ok) {
      EXPECT_EQ(high, c.high);
      EXPECT_EQ(low, c.low);
    }
  }
}

TEST(PeResources, IconFilesAreCheckedBeforeUse) {
  std::vector<uint8_t> good = IconFile({Dib(), Dib()});
  std::vector<IconImage> images = ParseIconFile(good, "good.ico");
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].data, Dib());
  EXPECT_EQ(images[0].bitCount, 32);

  std::vector<uint8_t> cursor = good;
  Put16(cursor, 2, 2);
  std::vector<uint8_t> empty = good;
  Put16(empty, 4, 0);
  std::vector<uint8_t> beyond = good;
  // The size field of the second entry, which now reaches far past the end of the file.
  Put32(beyond, 6 + 16 + 8, 100000);
  std::vector<uint8_t> notBitmap = good;
  // The first entry's offset leads to its bitmap, whose header size changes from 40 to 12.
  Put32(notBitmap, Get32(good, 6 + 12), 12);
  // 20 bytes end inside the first entry, which would need 22.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 20);
  for (const auto& bad : {cursor, empty, beyond, notBitmap, cut, std::vector<uint8_t>{'M', 'Z'}}) {
    EXPECT_THROW(ParseIconFile(bad, "bad.ico"), PackError);
  }
  // The loop above has already proved that this input throws, so a silent pass here hides nothing;
  // only the message is checked.
  try {
    ParseIconFile(cursor, "bad.ico");
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find("'bad.ico' is not a valid .ico file"), std::string::npos) << e.what();
  }
}

TEST(PeResources, SectionIsAddedBehindTheLastOne) {
  std::vector<uint8_t> image = TinyImage();
  ResourceOptions options;
  options.icons = ParseIconFile(IconFile({Dib()}), "a.ico");
  options.versionInfo = {{"FileVersion", "2.1"}};
  std::vector<uint8_t> out = AddResourceSection(image, options);

  ASSERT_EQ(out.size() % 0x200, 0u);
  // The headers must change, so the comparison starts at the old section's data.
  EXPECT_TRUE(std::equal(image.begin() + 0x200, image.end(), out.begin() + 0x200));
  EXPECT_EQ(out[Pe + 6], 2);
  size_t header = Sections + 40;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[header])), ".rsrc");
  uint32_t rva = Get32(out, header + 12), virtualSize = Get32(out, header + 8);
  EXPECT_EQ(rva, 0x2000u);
  EXPECT_EQ(Get32(out, header + 20), 0x400u);
  // Directory 2, the resources, lies 2 * 8 bytes into the table at offset 96: first the RVA, then
  // the size.
  EXPECT_EQ(Get32(out, Optional + 96 + 16), rva);
  EXPECT_EQ(Get32(out, Optional + 96 + 20), virtualSize);
  // Rounded up to the section alignment: a virtual size of 0x700 would give 0x2700 and so 0x3000.
  EXPECT_EQ(Get32(out, Optional + 56), (rva + virtualSize + 0xFFF) / 0x1000 * 0x1000);
  // Root: four types by ascending ID (icon, group, version, manifest).
  size_t root = 0x400;
  ASSERT_EQ(out[root + 14], 4);
  uint32_t types[4];
  for (int i = 0; i < 4; i++) types[i] = Get32(out, root + 16 + 8 * i);
  EXPECT_EQ(std::vector<uint32_t>(types, types + 4), (std::vector<uint32_t>{3, 14, 16, 24}));

  // A second pass is refused: the image has resources now.
  EXPECT_THROW(AddResourceSection(out, options), PackError);
}

TEST(PeResources, ImagesThatCannotTakeASectionAreRefused) {
  std::vector<uint8_t> trailing = TinyImage();
  trailing.push_back(0);
  std::vector<uint8_t> full = TinyImage();
  // The table ends at 0x178 + 40 = 0x1A0; with the headers ending there too, a second 40-byte
  // entry has no room.
  Put32(full, Optional + 60, Sections + 40);  // headers end at the table's end
  std::vector<uint8_t> signedImage = TinyImage();
  // Directory 4 is the certificate table; any signature would no longer match a changed image.
  Put32(signedImage, Optional + 96 + 8 * 4, 0x300);
  Put32(signedImage, Optional + 96 + 8 * 4 + 4, 0x100);
  std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0};
  for (const auto& bad : {trailing, full, signedImage, elf}) EXPECT_THROW(AddResourceSection(bad, {}), PackError);
}

TEST(PeResources, ChecksumPairsBytesAcrossTheJoin) {
  std::vector<uint8_t> image = TinyImage();
  std::vector<uint8_t> tail = {1, 2, 3, 4, 5};
  // The same file split at an even and at an odd place.
  std::vector<uint8_t> longer = image;
  // Now 0x401 bytes long, so the 9 must form one 16-bit word with the first byte of the rest.
  longer.push_back(9);
  std::vector<uint8_t> rest = {1, 2, 3, 4, 5};
  std::vector<uint8_t> whole = image;
  whole.push_back(9);
  whole.insert(whole.end(), rest.begin(), rest.end());
  EXPECT_EQ(PeChecksum(longer, rest), PeChecksum(whole, {}));

  // The field itself does not count; the length does.
  std::vector<uint8_t> stored = image;
  StorePeChecksum(stored, tail);
  EXPECT_EQ(PeChecksum(stored, tail), Get32(stored, Optional + 64));
  // Four zero bytes add nothing to the sum of words, only 4 to the length.
  uint32_t zeros = PeChecksum(image, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(zeros, PeChecksum(image, {}) + 4);
}

TEST(PeResources, VersionBlockHoldsStringsAndFixedVersions) {
  std::vector<uint8_t> block = VersionInfoBlock({{"ProductVersion", "3.4.5.6"}, {"FileVersion", "beta"}});
  EXPECT_EQ(block[0] | block[1] << 8, block.size());
  size_t fixed = 40;  // header 6, "VS_VERSION_INFO" 32, padding 2
  ASSERT_EQ(Get32(block, fixed), 0xFEEF04BDu);
  // A version that is given but not numeric stays 0; it does not take the other's value as an
  // absent one does.
  EXPECT_EQ(Get32(block, fixed + 8), 0u);  // FileVersion not dotted numbers
  EXPECT_EQ(Get32(block, fixed + 16), 0x30004u);
  EXPECT_EQ(Get32(block, fixed + 20), 0x50006u);
  // A numeric version that is not given is the other's; PrivateBuild and
  // SpecialBuild set their flags.
  struct {
    std::vector<std::pair<std::string, std::string>> strings;
    uint32_t fileHigh, fileLow, productHigh, productLow, flags;
  } cases[] = {
      {{{"FileVersion", "1.2.3.4"}}, 0x10002, 0x30004, 0x10002, 0x30004, 0},
      {{{"ProductVersion", "7.8"}}, 0x70008, 0, 0x70008, 0, 0},
      {{{"FileVersion", "1.2"}, {"ProductVersion", "3"}}, 0x10002, 0, 0x30000, 0, 0},
      {{{"ProductName", "x"}, {"PrivateBuild", "by me"}}, 0, 0, 0, 0, 0x08},
      {{{"SpecialBuild", "for them"}, {"LegalTrademarks", "tm"}}, 0, 0, 0, 0, 0x20},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = VersionInfoBlock(c.strings);
    EXPECT_EQ(Get32(b, fixed + 8), c.fileHigh);
    EXPECT_EQ(Get32(b, fixed + 12), c.fileLow);
    EXPECT_EQ(Get32(b, fixed + 16), c.productHigh);
    EXPECT_EQ(Get32(b, fixed + 20), c.productLow);
    EXPECT_EQ(Get32(b, fixed + 28), c.flags);
  }
  EXPECT_THROW(VersionInfoBlock({{"Vendor", "x"}}), PackError);
  // 0xC3 opens a two-byte UTF-8 sequence that breaks off here, so the text cannot be converted.
  EXPECT_THROW(VersionInfoBlock({{"Comments", "\xC3"}}), PackError);
}
