// lvdemo: writes the installers that the screenshots in docs/ are taken
// from.
//
//   lvdemo STUB OUTPUT large    many files, one folder each, slow enough to
//                               watch the progress window
//   lvdemo STUB OUTPUT damaged  a header whose CRC does not match: the
//                               failure box
//   lvdemo STUB OUTPUT crc      an item whose data does not match its CRC:
//                               the item box, then the failure box
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/archive_surgery.h"
#include "tools/writer/archive_writer.h"

namespace {

std::vector<uint8_t> Text(size_t size, uint32_t seed) {
  static const char words[] = "setup copies the files of the product into place and records them ";
  std::vector<uint8_t> v(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; i++) {
    x = x * 1664525u + 1013904223u;
    v[i] = (i % 256 != 0) ? (uint8_t)words[(i + (x >> 29)) % (sizeof words - 1)] : (uint8_t)(x >> 24);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: lvdemo STUB OUTPUT large|damaged|crc\n";
    return 2;
  }
  std::ifstream stubFile(argv[1], std::ios::binary);
  std::vector<uint8_t> image(std::istreambuf_iterator<char>(stubFile), {});
  if (image.empty()) {
    std::cerr << "lvdemo: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string kind = argv[3];
  ArchiveContents contents;
  ArchiveFaults faults;
  if (kind == "large") {
    // One 2 MiB file a folder: the stub's window for a 256 KiB dictionary
    // holds 2.25 MiB.
    const int files = 48;
    for (int f = 0; f < files; f++) {
      FolderOptions folder;
      folder.lzma.preset = 0;
      contents.folders.push_back(folder);
      contents.items.push_back(
          FileEntry("data/part" + std::to_string(f / 10) + "/file" + std::to_string(f) + ".bin", Text(2 << 20, f), f));
    }
  } else if (kind == "damaged" || kind == "crc") {
    contents.items = {FileEntry("readme.txt", Text(5000, 1)), FileEntry("setup.exe", Text(5000, 2))};
    if (kind == "damaged") {
      faults.headerCrc = 0xDEADBEEFu;
    } else {
      FolderOptions corrupting;
      corrupting.encoder = [](const std::vector<uint8_t>& unpacked) {
        std::vector<uint8_t> changed = unpacked;
        changed[100] ^= 1;
        return LzmaFolder(changed);
      };
      contents.folders = {corrupting};
    }
  } else {
    std::cerr << "lvdemo: unknown kind " << kind << "\n";
    return 2;
  }
  std::vector<uint8_t> archive = WriteFaultyArchive(contents, faults);
  image.insert(image.end(), archive.begin(), archive.end());
  std::ofstream out(argv[2], std::ios::binary);
  out.write((const char*)image.data(), (std::streamsize)image.size());
  return out ? 0 : 1;
}
