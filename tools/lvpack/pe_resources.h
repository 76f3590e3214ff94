// What makes an installer a proper Windows program: a resource section
// (icon, version information, application manifest) added behind the
// stub's last section, and the PE checksum over the whole file.
//
// The stub is linked without resources; lvpack gives each installer its
// own. The tree is laid out as the loader and the shell expect it (each
// level sorted by ID, data entries and data in tree order), everything in
// it is fixed by the options alone, so the same options give the same
// bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lvpack {

// One image of an .ico file and its directory entry.
struct IconImage {
  uint8_t width = 0;  // 0 stands for 256
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  std::vector<uint8_t> data;  // a DIB (BITMAPINFOHEADER first) or a PNG
};

// The images of an .ico file; throws PackError naming the file when it is
// not one.
std::vector<IconImage> ParseIconFile(const std::vector<uint8_t>& bytes, const std::string& name);

enum class ExecutionLevel { AsInvoker, HighestAvailable, RequireAdministrator };

// "asInvoker", "highestAvailable", "requireAdministrator"; false for
// anything else.
bool ParseExecutionLevel(const std::string& text, ExecutionLevel& level);

// The string keys of the version information, in the order they are
// stored.
const std::vector<std::string>& VersionInfoKeys();

// "1.2.3" gives 1.2.3.0 as the two 32-bit halves of a fixed version; at
// most four parts of 0 to 65535 each. False for anything else.
bool ParseDottedVersion(const std::string& text, uint32_t& high, uint32_t& low);

struct ResourceOptions {
  std::vector<IconImage> icons;                                  // none: no icon
  std::vector<std::pair<std::string, std::string>> versionInfo;  // key, UTF-8 value; none: no version resource
  ExecutionLevel executionLevel = ExecutionLevel::AsInvoker;
};

// The application manifest every installer carries.
std::string ManifestText(ExecutionLevel level);

// A VS_VERSIONINFO block (US English, Unicode) of the given strings.
// Throws PackError for a key that is not one of VersionInfoKeys or a
// value that is not UTF-8.
std::vector<uint8_t> VersionInfoBlock(const std::vector<std::pair<std::string, std::string>>& strings);

// Whether bytes start like a PE image (MZ header pointing at "PE\0\0").
bool IsPeImage(const std::vector<uint8_t>& bytes);

// The image with a resource section of these resources added as its last
// section. The image must be a PE image without resources, without an
// attached signature and without data behind its last section, with room
// for one more section header; PackError otherwise.
std::vector<uint8_t> AddResourceSection(const std::vector<uint8_t>& image, const ResourceOptions& options);

// The PE checksum of a file made of head followed by tail: 16-bit sums
// with the carry folded back, the checksum field in head counting as 0,
// plus the file's length. head must be a PE image.
uint32_t PeChecksum(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail);
// Writes that checksum into head's optional header.
void StorePeChecksum(std::vector<uint8_t>& head, const std::vector<uint8_t>& tail);

// The same checksum for a file written piece by piece behind head.
class PeChecksumSum {
 public:
  explicit PeChecksumSum(const std::vector<uint8_t>& head);  // head must be a PE image
  // The file's next bytes.
  void Add(const uint8_t* bytes, size_t count);
  // Bytes at offset that take the place of zeros added before.
  void AddAt(uint64_t offset, const uint8_t* bytes, size_t count);
  uint32_t Value() const;
  // Where the checksum goes in head.
  size_t Field() const { return field; }

 private:
  uint64_t sum = 0;
  uint64_t length = 0;
  size_t field = 0;
};

}  // namespace lvpack
