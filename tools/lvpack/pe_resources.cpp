// Resource section and PE checksum of an installer.
#include "tools/lvpack/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "archive/format.h"
#include "tools/lvpack/lvpack_error.h"
#include "tools/lvpack/lvpack_tree.h"

namespace lvpack {

namespace {

// Builds the resource section of an installer and computes the PE checksum. AddResourceSection
// reads the stub's headers through ReadLayout, turns icons, version strings and the manifest into
// resources, has BuildResourceTree lay them out for the address the section will get, then appends
// the bytes and patches the headers in a copy. The checksum code shares only the header reading;
// it covers the whole file, so it must run after the last change to the bytes. Input that cannot
// be handled ends in a PackError, while the small parsers and ReadLayout report failure by
// returning false.
const uint32_t ResourceTypeIcon = 3;
const uint32_t ResourceTypeGroupIcon = 14;
const uint32_t ResourceTypeVersion = 16;
const uint32_t ResourceTypeManifest = 24;
// The manifest the loader reads when it starts the program.
const uint32_t ProcessManifestId = 1;
const uint16_t LanguageUsEnglish = 0x0409;
const uint16_t CodePageUnicode = 1200;
const uint32_t ResourceDataDirectory = 2;
const uint32_t SecurityDataDirectory = 4;
const uint32_t SectionHeaderSize = 40;
// Initialized data, readable.
const uint32_t ResourceSectionCharacteristics = 0x40000040u;

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is converted to unsigned before its shift, because a value of 0x80 or more moved
  // up 24 places does not fit a signed int.
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Keeps the low 16 bits of v and drops the rest, which Put32 relies on when it passes its whole
// value for the low half.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}
void Append16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Append32(std::vector<uint8_t>& b, uint32_t v) {
  Append16(b, v);
  Append16(b, v >> 16);
}
// Counts from the start of b, so a piece padded on its own stays aligned inside a larger buffer
// only if it is placed there on a multiple of the same alignment.
void PadTo(std::vector<uint8_t>& b, size_t alignment) {
  while (b.size() % alignment) b.push_back(0);
}
// Works for an alignment that is no power of two, but divides by it, so 0 must be ruled out first.
// AlignUp(700, 512) is 1211 / 512 * 512 = 1024, and a value already aligned is returned as it is.
uint64_t AlignUp(uint64_t v, uint64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// ---- The headers of a PE image ----

struct PeLayout {
  // All positions are offsets from the start of the file. They are to be used only after
  // ReadLayout returned true, since a failed call may leave some of them filled in.
  size_t fileHeader = 0;      // the COFF header, behind "PE\0\0"
  size_t optionalHeader = 0;  // its start
  size_t dataDirectories = 0;
  uint32_t directoryCount = 0;
  size_t sectionTable = 0;
  uint32_t sectionCount = 0;
  size_t checksumField() const { return optionalHeader + 64; }
};

// The header positions, or false when the bytes are no PE image whose
// headers lie within them.
bool ReadLayout(const std::vector<uint8_t>& b, PeLayout& layout) {
  // 0x40 bytes is the least that lets the four-byte header offset at 0x3C be read.
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
  uint32_t pe = Get32(b, 0x3C);
  // The sum is taken in 64 bits so that an offset near 4 GiB cannot wrap around and pass. The 24
  // bytes are the 4-byte signature and the 20-byte COFF header, which makes the reads from that
  // header below valid.
  if (uint64_t(pe) + 24 > b.size() || std::memcmp(&b[pe], "PE\0\0", 4) != 0) return false;
  layout.fileHeader = pe + 4;
  layout.optionalHeader = pe + 24;
  layout.sectionCount = Get16(b, layout.fileHeader + 2);
  uint32_t optionalSize = Get16(b, layout.fileHeader + 16);
  if (layout.optionalHeader + 2 > b.size()) return false;
  uint16_t magic = Get16(b, layout.optionalHeader);
  size_t countField;
  // 0x10B marks the 32-bit form of the optional header and 0x20B the 64-bit form, whose wider
  // fields move the directory count 16 bytes further. The fields used elsewhere here, up to the
  // checksum at 64, have the same offsets in both.
  if (magic == 0x10B) {
    countField = layout.optionalHeader + 92;
  } else if (magic == 0x20B) {
    countField = layout.optionalHeader + 108;
  } else {
    return false;
  }
  // The count must lie within the file and within the declared size of the optional header.
  // Passing this also proves that the fields before it, the checksum among them, can be read
  // without further checks.
  if (countField + 4 > b.size() || countField + 4 > layout.optionalHeader + optionalSize) return false;
  layout.directoryCount = Get32(b, countField);
  layout.dataDirectories = countField + 4;
  if (layout.dataDirectories + uint64_t(layout.directoryCount) * 8 > layout.optionalHeader + optionalSize) return false;
  // The section table follows the declared size of the optional header, not the end of the
  // directories, so the size field decides where it starts.
  layout.sectionTable = layout.optionalHeader + optionalSize;
  return layout.sectionTable + uint64_t(layout.sectionCount) * SectionHeaderSize <= b.size();
}

// ---- The resource tree ----

struct Resource {
  uint32_t type;
  uint32_t id;
  uint16_t language;
  std::vector<uint8_t> data;
};

// The section's bytes for resources that are placed at sectionRva.
// Directory tables come first (root, types, IDs, languages), then the
// data entries, then the data, each piece in tree order, so that the
// data entries run by increasing RVA. Only IDs are used, so there are no
// names to come before them.
std::vector<uint8_t> BuildResourceTree(std::vector<Resource> resources, uint32_t sectionRva) {
  // The sorted order is the order in which the nested maps are walked. The data entries and the
  // data are written from this vector while the language tables count resources in map order, so
  // both must agree.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.id, a.language) < std::tie(b.type, b.id, b.language);
  });
  std::map<uint32_t, std::map<uint32_t, std::vector<size_t>>> tree;  // type -> id -> resources
  for (size_t i = 0; i < resources.size(); i++) tree[resources[i].type][resources[i].id].push_back(i);

  // A table is a 16-byte header with 8 bytes for each entry. For a single manifest the root, type
  // and ID tables take 24 bytes each, so directories is 72, the data entry lies at 72 and the data
  // starts at 88.
  auto tableSize = [](size_t entries) { return 16 + 8 * entries; };
  size_t directories = tableSize(tree.size());
  for (const auto& [type, ids] : tree) {
    directories += tableSize(ids.size());
    for (const auto& [id, languages] : ids) directories += tableSize(languages.size());
  }
  size_t dataEntries = directories;
  size_t dataStart = dataEntries + 16 * resources.size();

  std::vector<uint8_t> out;
  auto table = [&](size_t entries) {
    // Characteristics, time stamp and version stay 0; no named entries.
    out.resize(out.size() + 12, 0);
    Append16(out, 0);
    Append16(out, static_cast<uint32_t>(entries));
  };
  // The high bit tells a subdirectory from a data entry. Both offsets count from the start of the
  // section, unlike the address inside a data entry, which is an RVA. In the single manifest case
  // the root entry is 24 followed by 0x80000018.
  auto entry = [&](uint32_t id, uint32_t offset, bool directory) {
    Append32(out, id);
    Append32(out, directory ? offset | 0x80000000u : offset);
  };
  // Breadth first: the root, then each type's table, then each ID's.
  size_t next = tableSize(tree.size());
  table(tree.size());
  // next runs ahead of the writing: it holds the offset at which the table being pointed to will
  // be written later. It must grow by exactly the sizes table and entry produce, in the same
  // order, or the offsets miss their tables.
  for (const auto& [type, ids] : tree) {
    entry(type, static_cast<uint32_t>(next), true);
    next += tableSize(ids.size());
  }
  size_t resourceIndex = 0;
  // next continues here without a reset, because the language tables begin right behind the last
  // type's table.
  for (const auto& [type, ids] : tree) {
    table(ids.size());
    for (const auto& [id, languages] : ids) {
      entry(id, static_cast<uint32_t>(next), true);
      next += tableSize(languages.size());
    }
  }
  for (const auto& [type, ids] : tree)
    for (const auto& [id, languages] : ids) {
      table(languages.size());
      // The leaves point at the 16-byte data entries, numbered in the order they are met, which
      // after the sort is their position in resources.
      for (size_t i : languages) {
        entry(resources[i].language, static_cast<uint32_t>(dataEntries + 16 * resourceIndex), false);
        resourceIndex++;
      }
    }
  // Data entries, then the data, each piece on an 8-byte boundary.
  size_t at = AlignUp(dataStart, 8);
  // at foretells where the loop below will put each piece, so its rounding must match the PadTo
  // there. With data at 88 and a first piece of 5 bytes, the second piece lies at AlignUp(93, 8) =
  // 96.
  for (const Resource& r : resources) {
    Append32(out, static_cast<uint32_t>(sectionRva + at));
    Append32(out, static_cast<uint32_t>(r.data.size()));
    Append32(out, 0);  // code page
    Append32(out, 0);
    at = AlignUp(at + r.data.size(), 8);
  }
  for (const Resource& r : resources) {
    PadTo(out, 8);
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  PadTo(out, 8);
  return out;
}

// The header and entries of an .ico file in their resource form: an entry takes 14 bytes instead
// of 16, as a 16-bit resource ID replaces the 32-bit file offset. Three images give 6 + 3 * 14 =
// 48 bytes.
std::vector<uint8_t> GroupIcon(const std::vector<IconImage>& icons) {
  std::vector<uint8_t> g;
  Append16(g, 0);
  Append16(g, 1);  // icons
  Append16(g, static_cast<uint32_t>(icons.size()));
  for (size_t i = 0; i < icons.size(); i++) {
    const IconImage& icon = icons[i];
    g.push_back(icon.width);
    g.push_back(icon.height);
    g.push_back(icon.colorCount);
    g.push_back(0);
    Append16(g, icon.planes);
    Append16(g, icon.bitCount);
    Append32(g, static_cast<uint32_t>(icon.data.size()));
    // IDs start at 1 and follow the order of icons. AddResourceSection numbers the image resources
    // the same way, and the two must stay in step or the group names the wrong images.
    Append16(g, static_cast<uint32_t>(i + 1));  // the icon's resource ID
  }
  return g;
}

// ---- Version information ----

std::u16string Utf16Of(const std::string& text, const std::string& what) {
  std::u16string out;
  if (!DecodeUtf8(text, out)) throw PackError(what + " is not UTF-8 text");
  return out;
}

// One block of a version resource: its length, the value's length, its
// type (1 text, 0 binary), its key, then the value and the children,
// each on a 4-byte boundary.
std::vector<uint8_t> VersionNode(const std::u16string& key, const std::vector<uint8_t>& value, uint32_t valueLength,
                                 bool text, const std::vector<std::vector<uint8_t>>& children) {
  // The first six bytes hold the three 16-bit fields, filled in at the end when the size is known.
  // The key "Comments" ends at 6 + 16 + 2 = 24, already aligned; the value "hi" with its
  // terminator brings the length to 30, and the parent pads to 32 before the next child.
  std::vector<uint8_t> b(6, 0);
  for (char16_t c : key) Append16(b, c);
  Append16(b, 0);
  PadTo(b, 4);
  b.insert(b.end(), value.begin(), value.end());
  // A child starts on a 4-byte boundary of its parent, so the padding done inside the child still
  // holds. Padding between children counts in the parent's length and not in the child's.
  for (const std::vector<uint8_t>& child : children) {
    PadTo(b, 4);
    b.insert(b.end(), child.begin(), child.end());
  }
  // The length field has 16 bits. Since a parent contains its children, the check runs again at
  // each level as the block grows.
  if (b.size() > 0xFFFF) throw PackError("the version information is too long (64 KiB at most)");
  Put16(b, 0, static_cast<uint32_t>(b.size()));
  // The caller chooses the unit of valueLength: UTF-16 units with the terminator for strings,
  // bytes for binary values.
  Put16(b, 2, valueLength);
  Put16(b, 4, text ? 1 : 0);
  return b;
}

std::vector<uint8_t> StringValue(const std::u16string& value) {
  std::vector<uint8_t> b;
  for (char16_t c : value) Append16(b, c);
  Append16(b, 0);
  return b;
}

}  // namespace

std::vector<IconImage> ParseIconFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  // Builds the error without throwing it, so that throw stands at each place where parsing ends.
  auto refuse = [&](const std::string& why) -> PackError {
    return PackError("'" + name + "' is not a valid .ico file: " + why);
  };
  if (bytes.size() < 6 || Get16(bytes, 0) != 0 || Get16(bytes, 2) != 1) throw refuse("no icon file header");
  uint32_t count = Get16(bytes, 4);
  if (count == 0) throw refuse("it holds no image");
  // Once this holds, every 16-byte directory entry can be read in the loop without a check of its
  // own.
  if (6 + 16 * uint64_t(count) > bytes.size()) throw refuse("its directory is cut short");
  std::vector<IconImage> images;
  for (uint32_t i = 0; i < count; i++) {
    size_t at = 6 + 16 * i;
    IconImage image;
    image.width = bytes[at];
    image.height = bytes[at + 1];
    image.colorCount = bytes[at + 2];
    image.planes = Get16(bytes, at + 4);
    image.bitCount = Get16(bytes, at + 6);
    uint32_t size = Get32(bytes, at + 8), offset = Get32(bytes, at + 12);
    std::string which = "image " + std::to_string(i + 1);
    // At least 8 bytes are needed for the PNG comparison below, and an image may not begin inside
    // the directory. Offset and size are added in 64 bits because their 32-bit sum could wrap to a
    // small number.
    if (size < 8 || offset < 6 + 16 * count || uint64_t(offset) + size > bytes.size())
      throw refuse(which + " lies outside the file");
    image.data.assign(bytes.begin() + offset, bytes.begin() + offset + size);
    static const uint8_t Png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bool png = std::memcmp(image.data.data(), Png, 8) == 0;
    // The size test comes first and guards the read. 40 is the length of a BITMAPINFOHEADER, which
    // stores its own size in its first field.
    bool dib = size >= 40 && Get32(image.data, 0) == 40;
    if (!png && !dib) throw refuse(which + " is neither a bitmap nor a PNG");
    images.push_back(std::move(image));
  }
  return images;
}

// The comparison is exact, including case, and level keeps its old value when false is returned.
bool ParseExecutionLevel(const std::string& text, ExecutionLevel& level) {
  if (text == "asInvoker")
    level = ExecutionLevel::AsInvoker;
  else if (text == "highestAvailable")
    level = ExecutionLevel::HighestAvailable;
  else if (text == "requireAdministrator")
    level = ExecutionLevel::RequireAdministrator;
  else
    return false;
  return true;
}

// The order of this list decides the order of the strings in the block, whatever order the caller
// gave. Keys must stay plain ASCII, because VersionInfoBlock widens them to UTF-16 one char at a
// time.
const std::vector<std::string>& VersionInfoKeys() {
  static const std::vector<std::string> keys = {
      "ProductName",     "CompanyName",      "FileDescription", "FileVersion", "ProductVersion", "LegalCopyright",
      "LegalTrademarks", "OriginalFilename", "InternalName",    "Comments",    "PrivateBuild",   "SpecialBuild"};
  return keys;
}

// "1.2.3" gives high 0x00010002 and low 0x00030000. Both outputs are written only on success, so a
// caller's initial values survive a refused text.
bool ParseDottedVersion(const std::string& text, uint32_t& high, uint32_t& low) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0, at = 0;
  while (true) {
    size_t start = at;
    uint32_t v = 0;
    // Stopping after five digits keeps v at 99999 or less, so it cannot overflow. "65536" then
    // fails the range test, and "123456" fails because a digit stands where a dot is expected.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 5)
      v = v * 10 + static_cast<uint32_t>(text[at++] - '0');
    // An empty part is refused, which covers an empty text, "1..2" and a dot at the end. A fifth
    // part is refused before it could be stored behind the array.
    if (at == start || v > 0xFFFF || count == 4) return false;
    parts[count++] = v;
    if (at == text.size()) break;
    if (text[at] != '.') return false;
    at++;
  }
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

// The level's name goes into the XML unescaped, which works because it is one of three fixed
// words.
std::string ManifestText(ExecutionLevel level) {
  const char* name = level == ExecutionLevel::AsInvoker          ? "asInvoker"
                     : level == ExecutionLevel::HighestAvailable ? "highestAvailable"
                                                                 : "requireAdministrator";
  // The supported systems run from Windows 7 to Windows 11 (which shares
  // the Windows 10 entry). No DPI awareness: the system scales the small
  // fixed-size window. The common controls of version 6, from the
  // system's side-by-side store, draw the bar in the system's style.
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
             "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
             "    <security>\r\n"
             "      <requestedPrivileges>\r\n"
             "        <requestedExecutionLevel level=\"") +
         name +
         "\" uiAccess=\"false\"/>\r\n"
         "      </requestedPrivileges>\r\n"
         "    </security>\r\n"
         "  </trustInfo>\r\n"
         "  <compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">\r\n"
         "    <application>\r\n"
         "      <supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>\r\n"  // 7
         "      <supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>\r\n"  // 8
         "      <supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>\r\n"  // 8.1
         "      <supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>\r\n"  // 10 and 11
         "    </application>\r\n"
         "  </compatibility>\r\n"
         "  <dependency>\r\n"
         "    <dependentAssembly>\r\n"
         "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"\r\n"
         "                        processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\r\n"
         "    </dependentAssembly>\r\n"
         "  </dependency>\r\n"
         "</assembly>\r\n";
}

std::vector<uint8_t> VersionInfoBlock(const std::vector<std::pair<std::string, std::string>>& strings) {
  const std::vector<std::string>& keys = VersionInfoKeys();
  std::map<std::string, std::string> given;
  for (const auto& [key, value] : strings) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      throw PackError("unknown version information key '" + key + "'");
    // A key given twice keeps its last value.
    given[key] = value;
  }
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  // A version text that is not purely numeric, such as "1.0 beta", is no error: the string is
  // stored as given and the numeric fields stay 0. The other version's number is borrowed only
  // when the text is absent, not when it cannot be parsed.
  bool fileNumber = given.count("FileVersion") && ParseDottedVersion(given["FileVersion"], fileHigh, fileLow);
  bool productNumber =
      given.count("ProductVersion") && ParseDottedVersion(given["ProductVersion"], productHigh, productLow);
  // A numeric version that is not given at all is the other's.
  if (!given.count("FileVersion") && productNumber) {
    fileHigh = productHigh;
    fileLow = productLow;
  }
  if (!given.count("ProductVersion") && fileNumber) {
    productHigh = fileHigh;
    productLow = fileLow;
  }
  if (!fileNumber && given.count("FileVersion")) fileHigh = fileLow = 0;
  if (!productNumber && given.count("ProductVersion")) productHigh = productLow = 0;
  // The flags that say PrivateBuild and SpecialBuild are there.
  uint32_t flags = (given.count("PrivateBuild") ? 0x08u : 0u) | (given.count("SpecialBuild") ? 0x20u : 0u);

  // The fixed part is 13 fields of 32 bits, 52 bytes, and its size is passed on as the value
  // length of the root block.
  std::vector<uint8_t> fixed;
  Append32(fixed, 0xFEEF04BDu);  // signature
  Append32(fixed, 0x00010000u);  // structure version 1.0
  Append32(fixed, fileHigh);
  Append32(fixed, fileLow);
  Append32(fixed, productHigh);
  Append32(fixed, productLow);
  Append32(fixed, 0x3F);  // flags mask
  Append32(fixed, flags);
  Append32(fixed, 0x00040004u);  // Windows NT, 32-bit
  Append32(fixed, 1);            // an application
  Append32(fixed, 0);
  Append32(fixed, 0);  // no file date
  Append32(fixed, 0);

  std::vector<std::vector<uint8_t>> entries;
  for (const std::string& key : keys) {
    auto found = given.find(key);
    if (found == given.end()) continue;
    std::u16string value = Utf16Of(found->second, "the value of " + key);
    // The length counts UTF-16 units with the terminating 0, so "1.0" is stored as 4 although it
    // takes 8 bytes.
    entries.push_back(VersionNode(std::u16string(key.begin(), key.end()), StringValue(value),
                                  static_cast<uint32_t>(value.size() + 1), true, {}));
  }
  // The key spells the language and code page in hexadecimal: 0409 and 04B0, which is 1200. It has
  // to name the same pair as the Translation value below, by which readers find this table. Blocks
  // are built from the inside out, since each one copies its finished children.
  std::vector<uint8_t> table = VersionNode(u"040904B0", {}, 0, true, entries);
  std::vector<uint8_t> stringInfo = VersionNode(u"StringFileInfo", {}, 0, true, {table});
  std::vector<uint8_t> translation;
  Append16(translation, LanguageUsEnglish);
  Append16(translation, CodePageUnicode);
  std::vector<uint8_t> var = VersionNode(u"Translation", translation, 4, false, {});
  std::vector<uint8_t> varInfo = VersionNode(u"VarFileInfo", {}, 0, true, {var});
  return VersionNode(u"VS_VERSION_INFO", fixed, static_cast<uint32_t>(fixed.size()), false, {stringInfo, varInfo});
}

// Only the headers are checked, so AddResourceSection may still refuse an image that passes here.
bool IsPeImage(const std::vector<uint8_t>& bytes) {
  PeLayout layout;
  return ReadLayout(bytes, layout);
}

std::vector<uint8_t> AddResourceSection(const std::vector<uint8_t>& stub, const ResourceOptions& options) {
  PeLayout pe;
  if (!ReadLayout(stub, pe)) throw PackError("the stub is not a PE image whose headers can be read");
  auto refuse = [](const std::string& why) { return PackError("resources cannot be added to the stub: " + why); };
  // Reads the size half of a directory entry, not its address. An index beyond the directory count
  // reads as 0, so a stub without a security entry counts as unsigned.
  auto directory = [&](uint32_t index) {
    return index < pe.directoryCount ? Get32(stub, pe.dataDirectories + 8 * index + 4) : 0;
  };
  if (pe.directoryCount <= ResourceDataDirectory) throw refuse("it has no resource directory entry");
  if (directory(ResourceDataDirectory) != 0) throw refuse("it has resources of its own");
  if (directory(SecurityDataDirectory) != 0) throw refuse("it is signed; sign the installer instead");

  uint32_t sectionAlignment = Get32(stub, pe.optionalHeader + 32);
  uint32_t fileAlignment = Get32(stub, pe.optionalHeader + 36);
  uint32_t headersSize = Get32(stub, pe.optionalHeader + 60);
  if (sectionAlignment == 0 || fileAlignment == 0) throw refuse("its alignments are 0");
  // firstData starts at the file's size, so the limit for the new header lies within the file even
  // if no section has raw data.
  uint64_t imageEnd = 0, fileEnd = headersSize, firstData = stub.size();
  for (uint32_t s = 0; s < pe.sectionCount; s++) {
    size_t h = pe.sectionTable + SectionHeaderSize * s;
    uint32_t virtualSize = Get32(stub, h + 8), rva = Get32(stub, h + 12);
    uint32_t rawSize = Get32(stub, h + 16), rawPointer = Get32(stub, h + 20);
    // The larger of the two sizes is taken, so the new section cannot overlap an earlier one in
    // memory whichever of its sizes is greater.
    imageEnd = std::max<uint64_t>(imageEnd, uint64_t(rva) + std::max(virtualSize, rawSize));
    if (rawSize) {
      fileEnd = std::max<uint64_t>(fileEnd, uint64_t(rawPointer) + rawSize);
      firstData = std::min<uint64_t>(firstData, rawPointer);
    }
  }
  // The new section has to be the last data in the file, directly behind the old sections. The
  // size must match exactly, so a stub cut short is refused here as well, although the message
  // speaks of extra data.
  if (fileEnd != stub.size()) throw refuse("it has data behind its last section");
  size_t newHeader = pe.sectionTable + SectionHeaderSize * pe.sectionCount;
  if (newHeader + SectionHeaderSize > std::min<uint64_t>(headersSize, firstData))
    throw refuse("its headers have no room for another section");
  // Room alone is not enough: nonzero bytes here may belong to something else in the headers.
  // Requiring zeros also leaves the header fields that are not written below, such as those for
  // relocations, at 0.
  for (size_t i = newHeader; i < newHeader + SectionHeaderSize; i++)
    if (stub[i]) throw refuse("the space behind its section table is in use");

  uint32_t sectionRva = static_cast<uint32_t>(AlignUp(imageEnd, sectionAlignment));
  std::vector<Resource> resources;
  for (size_t i = 0; i < options.icons.size(); i++)
    resources.push_back({ResourceTypeIcon, static_cast<uint32_t>(i + 1), LanguageUsEnglish, options.icons[i].data});
  if (!options.icons.empty())
    resources.push_back({ResourceTypeGroupIcon, 1, LanguageUsEnglish, GroupIcon(options.icons)});
  if (!options.versionInfo.empty())
    resources.push_back({ResourceTypeVersion, 1, LanguageUsEnglish, VersionInfoBlock(options.versionInfo)});
  std::string manifest = ManifestText(options.executionLevel);
  resources.push_back({ResourceTypeManifest, ProcessManifestId, LanguageUsEnglish,
                       std::vector<uint8_t>(manifest.begin(), manifest.end())});
  // The address must be fixed before the tree is built, because the data entries contain RVAs and
  // not offsets.
  std::vector<uint8_t> section = BuildResourceTree(resources, sectionRva);
  // The stub finds its archive by the first signature in the file.
  if (std::search(section.begin(), section.end(), std::begin(ArchiveSignatureBytes), std::end(ArchiveSignatureBytes)) !=
      section.end())
    throw PackError("the icon or version information holds the archive signature, which would hide the archive");

  uint64_t rawPointer = AlignUp(stub.size(), fileAlignment);
  // With a file alignment of 512, a section of 700 bytes takes 1024 in the file. The section
  // header and the resource directory still record 700; only the raw size is rounded.
  uint64_t rawSize = AlignUp(section.size(), fileAlignment);
  uint64_t newImageSize = AlignUp(uint64_t(sectionRva) + section.size(), sectionAlignment);
  if (newImageSize > 0xFFFFFFFFu || rawPointer + rawSize > 0xFFFFFFFFu) throw refuse("it would grow beyond 4 GiB");

  std::vector<uint8_t> out = stub;
  // Fills the gap up to the aligned start with zeros; nothing is added when the stub already ends
  // on the file alignment.
  out.resize(rawPointer, 0);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(rawPointer + rawSize, 0);
  static const char Name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::memcpy(&out[newHeader], Name, 8);
  Put32(out, newHeader + 8, static_cast<uint32_t>(section.size()));
  Put32(out, newHeader + 12, sectionRva);
  Put32(out, newHeader + 16, static_cast<uint32_t>(rawSize));
  Put32(out, newHeader + 20, static_cast<uint32_t>(rawPointer));
  Put32(out, newHeader + 36, ResourceSectionCharacteristics);
  Put16(out, pe.fileHeader + 2, pe.sectionCount + 1);
  // The total of initialized data grows by the padded size, while the image size is replaced by
  // the newly computed end. The checksum field is left as it was, so StorePeChecksum or
  // PeChecksumSum has to follow.
  Put32(out, pe.optionalHeader + 8, Get32(out, pe.optionalHeader + 8) + static_cast<uint32_t>(rawSize));
  Put32(out, pe.optionalHeader + 56, static_cast<uint32_t>(newImageSize));
  Put32(out, pe.dataDirectories + 8 * ResourceDataDirectory, sectionRva);
  Put32(out, pe.dataDirectories + 8 * ResourceDataDirectory + 4, static_cast<uint32_t>(section.size()));
  return out;
}

// Four zeros stand in for the checksum field, so its old content does not matter while the length
// and the pairing of the bytes stay right.
PeChecksumSum::PeChecksumSum(const std::vector<uint8_t>& head) {
  PeLayout pe;
  if (!ReadLayout(head, pe)) throw PackError("the stub is not a PE image whose headers can be read");
  field = pe.checksumField();
  static const uint8_t Zero[4] = {0, 0, 0, 0};
  Add(head.data(), field);
  Add(Zero, 4);
  Add(head.data() + field + 4, head.size() - field - 4);
}

void PeChecksumSum::AddAt(uint64_t offset, const uint8_t* bytes, size_t count) {
  // Bytes are paired as in the file: an odd offset is a word's high byte.
  for (size_t i = 0; i < count; i++) sum += uint64_t(bytes[i]) << (8 * ((offset + i) & 1));
}

// Pieces may have any length, as the parity of length carries the pairing from one call to the
// next. After a piece of 3 bytes, the first byte of the next one is the high half of a word whose
// low half is already in sum. An empty piece changes nothing, and its pointer is not read.
void PeChecksumSum::Add(const uint8_t* bytes, size_t count) {
  size_t i = 0;
  if (length % 2 && count) {
    sum += uint64_t(bytes[0]) << 8;
    i = 1;
  }
  for (; i + 1 < count; i += 2) sum += uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8;
  if (i < count) sum += bytes[i];
  length += count;
}

// The carry is folded until none is left: 0x2FFFE gives 0xFFFE + 2 = 0x10000, which folds once
// more to 1. The length is added after that and is not folded. The sum itself is unchanged, so
// more bytes may be added afterwards.
uint32_t PeChecksumSum::Value() const {
  uint64_t folded = sum;
  while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
  return static_cast<uint32_t>(folded + length);
}

uint32_t PeChecksum(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail) {
  PeChecksumSum sum(head);
  sum.Add(tail.data(), tail.size());
  return sum.Value();
}

// Storing twice gives the same result, because the field counts as 0. PeChecksum has already
// thrown if head is no PE image, so the second ReadLayout succeeds. Changing head or tail
// afterwards makes the stored value stale.
void StorePeChecksum(std::vector<uint8_t>& head, const std::vector<uint8_t>& tail) {
  uint32_t checksum = PeChecksum(head, tail);
  PeLayout pe;
  ReadLayout(head, pe);
  Put32(head, pe.checksumField(), checksum);
}

}  // namespace lvpack
