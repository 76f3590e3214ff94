// Writes the seed corpora of the fuzz targets: archives, header blocks,
// coded streams and folder records that the archive writer and the host
// encoders make, covering every feature the reader knows (additional
// streams, BCJ2 folders, empty items, several folders, times, attributes,
// CRC records in every place, a stub in front, a gap and a tail).
//
//   lvfuzz_seeds <directory>   writes <directory>/<target>/<name>
//
// The seeds are deterministic, so a regenerated corpus equals the
// committed one (fuzz/corpus) unless the writer changed.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/archive_surgery.h"
#include "tools/encode/bcj2_encoder.h"
#include "tools/encode/liblzma_encoder.h"
#include "tools/lvpack/lvpack_configuration.h"
#include "tools/lvpack/lvpack_installer_file.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Set once by main before the first seed function runs; Save builds each path from it.
std::string outputRoot;
unsigned written = 0;

// Creates both directories on each call and ignores the mkdir results, since after the first call
// they normally exist. mkdir makes one level only, so the parent of outputRoot has to be there
// already; if it is not, fopen fails and the program ends with status 1. An empty seed is valid:
// fwrite then returns 0, which equals its size. A file of the same name is overwritten.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string dir = outputRoot + "/" + target;
  mkdir(outputRoot.c_str(), 0755);
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::fprintf(stderr, "seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(file);
  written++;
}

// Deterministic filler: text-like, with repeats the coder can find.
Bytes Text(size_t n, uint32_t seed) {
  static const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "setup ", "lorvat ", "x86 ", "folder "};
  Bytes out;
  // A linear congruential generator on wrapping 32-bit arithmetic, so the same n and seed give the
  // same bytes on every platform.
  uint32_t s = seed * 2654435761u + 1;
  while (out.size() < n) {
    s = s * 1103515245u + 12345u;
    // Taken from bit 16 upwards because the low bits of such a generator repeat after a few steps;
    // the lowest one merely alternates.
    const char* w = words[(s >> 16) % 8];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  // The loop adds whole words and can run past n, so the last word is cut: for n = 10, two
  // six-letter words make 12 bytes and lose two.
  out.resize(n);
  return out;
}

// Machine-code-like bytes: calls, jumps and conditional jumps whose
// targets lie inside the block, between ordinary bytes.
Bytes X86(size_t n, uint32_t seed) {
  Bytes out;
  uint32_t s = seed * 2246822519u + 7;
  auto next = [&]() { return s = s * 1664525u + 1013904223u; };
  // One pass adds at most six bytes (0F 8x and four of displacement), so the block cannot outgrow
  // n. Written as a sum because n - 6 would wrap round for a small n.
  while (out.size() + 6 < n) {
    uint32_t r = next() >> 24;
    // The displacement counts from the end of a five-byte instruction. With n = 200, 50 bytes
    // written and a drawn target of 120, it is 120 - 50 - 5 = 65. It is drawn even when an
    // ordinary byte follows, so moving this line changes the rest of the block.
    int32_t target = (int32_t)(next() % n) - (int32_t)out.size() - 5;
    // r is 0 to 255, so about 40 passes in 256 make a call, 20 a jump, 15 a conditional jump and
    // the other 181 one ordinary byte.
    if (r < 40) {
      out.push_back(0xE8);
    } else if (r < 60) {
      out.push_back(0xE9);
    } else if (r < 75) {
      out.push_back(0x0F);
      out.push_back(0x80 | (next() & 0x0F));
      // The two opcode bytes make this instruction six bytes long, so its end lies one byte
      // further on than assumed above.
      target -= 1;
    } else {
      out.push_back((uint8_t)(next() >> 24));
      continue;
    }
    // Little-endian, as x86 stores displacements. The cast to unsigned keeps the shift well
    // defined for backward, negative targets.
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)((uint32_t)target >> (8 * i)));
  }
  // The loop stops up to six bytes short of n; the rest becomes NOPs. For n of 6 or less the whole
  // block is NOPs.
  out.resize(n, 0x90);
  return out;
}

// Sets only the preset and the dictionary; callers that want other coder parameters or an end
// marker change the returned copy.
LzmaEncoderOptions Small(uint32_t dictionary = 1u << 16) {
  LzmaEncoderOptions o;
  o.preset = 1;
  o.dictionarySize = dictionary;
  return o;
}

// ---- Encoded numbers and folder records, as the header stores them ----------

void PutNumber(Bytes& out, uint64_t v) {
  // Shortest form: k extra bytes after a first byte with k leading ones.
  for (int k = 0; k < 8; k++) {
    // With k extra bytes, 7 * (k + 1) bits are available. 300 (0x12C) does not fit in 7 bits but
    // fits in 14, so k = 1: the first byte is 0x80 | 0x01 = 0x81, followed by 0x2C. The top bits
    // of v go into the first byte, the lower bytes follow in little-endian order.
    if (v < (1ull << (7 * (k + 1)))) {
      uint8_t first = (uint8_t)(0xFF00 >> k);
      first |= (uint8_t)(v >> (8 * k));
      out.push_back(first);
      for (int i = 0; i < k; i++) out.push_back((uint8_t)(v >> (8 * i)));
      return;
    }
  }
  // Values of 2^56 and above: the first byte is all ones and holds no value bits, so all eight
  // bytes follow.
  out.push_back(0xFF);
  for (int i = 0; i < 8; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

// Writes the coders, then the bind pairs, then the packed stream indexes. Unpack sizes and pack
// sizes are not part of the record; FolderPiece adds them.
Bytes FolderRecord(const RawFolder& f) {
  Bytes out;
  PutNumber(out, f.coders.size());
  uint64_t inputs = 0;
  for (const RawCoder& c : f.coders) {
    bool complex = c.numInStreams != 1 || c.numOutStreams != 1;
    // The low four bits hold the length of the method id, so an id must stay below 16 bytes or it
    // would run into the 0x10 flag. That flag announces the two stream counts and 0x20 the
    // properties; each is written below under the same condition that sets its flag. extraFlagBits
    // is merged in unchanged.
    uint8_t flags =
        (uint8_t)c.methodId.size() | (complex ? 0x10 : 0) | (c.properties.empty() ? 0 : 0x20) | c.extraFlagBits;
    out.push_back(flags);
    out.insert(out.end(), c.methodId.begin(), c.methodId.end());
    if (complex) {
      PutNumber(out, c.numInStreams);
      PutNumber(out, c.numOutStreams);
    }
    if (!c.properties.empty()) {
      PutNumber(out, c.properties.size());
      out.insert(out.end(), c.properties.begin(), c.properties.end());
    }
    inputs += c.numInStreams;
  }
  for (const RawBindPair& p : f.bindPairs) {
    PutNumber(out, p.inIndex);
    PutNumber(out, p.outIndex);
  }
  // Inputs that no bind pair feeds are read from packed streams. When exactly one is left, as for
  // a lone coder with one input (1 - 0 = 1), its index can be inferred and the list is left out.
  if (inputs - f.bindPairs.size() != 1)
    for (uint64_t s : f.packedStreams) PutNumber(out, s);
  return out;
}

// The folder target's piece: record, 3-byte unpack sizes, 16-bit pack
// sizes, 3-byte start position.
Bytes FolderPiece(const RawFolder& f, uint32_t start) {
  Bytes out = FolderRecord(f);
  // Only the low 24 bits are kept, so an unpack size must stay below 16 MiB; the pack sizes below
  // must likewise fit in 16 bits.
  for (uint64_t s : f.unpackSizes)
    for (int i = 0; i < 3; i++) out.push_back((uint8_t)(s >> (8 * i)));
  for (const Bytes& p : f.packStreams) {
    out.push_back((uint8_t)p.size());
    out.push_back((uint8_t)(p.size() >> 8));
  }
  for (int i = 0; i < 3; i++) out.push_back((uint8_t)(start >> (8 * i)));
  return out;
}

// Prefixes a piece with its 16-bit little-endian length, so a piece must stay below 64 KiB. An
// empty one still adds its two zero bytes, which keeps the following pieces in place.
void PutPiece(Bytes& out, const Bytes& piece) {
  out.push_back((uint8_t)piece.size());
  out.push_back((uint8_t)(piece.size() >> 8));
  out.insert(out.end(), piece.begin(), piece.end());
}

// Joins the streams in the order in which FolderPiece lists their sizes, so a stream's place
// follows from the sizes before it.
Bytes PackImage(const RawFolder& f) {
  Bytes out;
  for (const Bytes& p : f.packStreams) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- Archives -----------------------------------------------------------------

struct NamedArchive {
  // Becomes the seed's file name. ArchiveSeeds also compares it to choose the archives that get a
  // stub in front, so renaming "one-file" or "bcj2-folder" drops that seed.
  std::string name;
  ArchiveContents contents;
};

std::vector<NamedArchive> ArchiveTable() {
  std::vector<NamedArchive> archives;
  // Adds one row. The coder for additional streams is set before fill runs, so rows that place
  // records externally need not set it, and a row may still override it.
  auto add = [&](const std::string& name, std::function<void(ArchiveContents&)> fill) {
    NamedArchive n{name, {}};
    n.contents.additionalLzma = Small(1u << 12);
    fill(n.contents);
    archives.push_back(std::move(n));
  };

  // The three folder values are an encoder function, the LZMA options and whether the folder's CRC
  // is defined. The BCJ2 rows below pass a function; nullopt leaves the CRC choice open.
  add("one-file", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", Text(300, 1))};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
  });
  add("empty", [](ArchiveContents&) {});
  add("only-directories", [](ArchiveContents& s) {
    s.items = {DirectoryEntry("a"), DirectoryEntry("a/b"), EmptyFileEntry("a/b/empty.txt"), AntiEntry("old", false),
               AntiEntry("olddir", true)};
  });
  add("mixed-items", [](ArchiveContents& s) {
    s.items = {DirectoryEntry("bin"), FileEntry("bin\\setup.exe", Text(200, 2)), EmptyFileEntry("bin\\empty"),
               DirectoryEntry("doc"), FileEntry("doc/readme.txt", Text(120, 3)), AntiEntry("stale.dll", false)};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
    for (WriterItem& item : s.items) {
      item.lastWriteTime = 0x01D9000000000000ull + item.name.size();
      item.attributes = item.kind == WriterItemKind::Directory ? 0x10u : 0x20u;
    }
  });
  // The last argument of FileEntry is the folder index. Folder 0 holds two items, the directory
  // between them belongs to none, and the three folders take the CRC choice through unset, true
  // and false.
  add("several-folders", [](ArchiveContents& s) {
    s.items = {FileEntry("a.txt", Text(90, 4), 0), FileEntry("b.txt", Text(70, 5), 0), DirectoryEntry("d"),
               FileEntry("c.txt", Text(110, 6), 1), FileEntry("setup.exe", Text(40, 7), 2)};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}, FolderOptions{nullptr, Small(1u << 20), true},
                 FolderOptions{nullptr, Small(), false}};
    s.packCrcs = true;
  });
  add("eleven-in-one-folder", [](ArchiveContents& s) {
    for (int i = 0; i < 11; i++) s.items.push_back(FileEntry("f" + std::to_string(i), Text(20 + 7 * i, 10 + i)));
    s.folders = {FolderOptions{nullptr, Small(), true}};
  });
  add("external-records", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", Text(150, 8)), DirectoryEntry("dir"), FileEntry("dir/x.bin", Text(60, 9))};
    for (WriterItem& item : s.items) {
      item.creationTime = 0x01D8000000000000ull;
      item.lastAccessTime = 0x01D8100000000000ull;
      item.lastWriteTime = 0x01D8200000000000ull;
      item.attributes = 0x20;
    }
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
    s.names = RecordPlacement::External;
    s.times = RecordPlacement::External;
    s.attributes = RecordPlacement::External;
    s.folderList = RecordPlacement::External;
  });
  add("external-names-only", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", Text(80, 11)), FileEntry("data.bin", Text(50, 12))};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
    s.names = RecordPlacement::External;
    s.additionalCrcs = false;
  });
  add("bcj2-folder", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", X86(2000, 13)), FileEntry("lib.dll", X86(700, 14))};
    // The function brings its own Small() options, so the folder's LZMA options are left at their
    // defaults.
    s.folders = {FolderOptions{[](const Bytes& u) { return Bcj2Folder(u, Small()); }, {}, true}};
  });
  add("bcj2-and-lzma", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", X86(1200, 15), 0), FileEntry("readme.txt", Text(300, 16), 1)};
    s.folders = {FolderOptions{[](const Bytes& u) { return Bcj2Folder(u, Small()); }, {}, std::nullopt},
                 FolderOptions{nullptr, Small(), std::nullopt}};
    s.names = RecordPlacement::External;
  });
  add("no-stream-crcs", [](ArchiveContents& s) {
    s.items = {FileEntry("a", Text(64, 17)), FileEntry("b", Text(64, 18))};
    s.folders = {FolderOptions{nullptr, Small(), true}};
    s.streamCrcs = false;
  });
  add("no-substreams", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", Text(100, 19))};
    s.folders = {FolderOptions{nullptr, Small(), true}};
    // Works because the folder holds a single item: without the substreams record there is nowhere
    // to say how a folder's data is divided.
    s.subStreamsInfo = false;
  });
  add("always-stream-counts", [](ArchiveContents& s) {
    s.items = {FileEntry("a", Text(30, 20), 0), FileEntry("b", Text(30, 21), 1)};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}, FolderOptions{nullptr, Small(), std::nullopt}};
    s.alwaysStreamCounts = true;
  });
  add("no-names", [](ArchiveContents& s) {
    s.items = {FileEntry("", Text(30, 22))};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
    s.writeNames = false;
  });
  add("gap-and-tail", [](ArchiveContents& s) {
    s.items = {FileEntry("setup.exe", Text(100, 23))};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
    s.gap = Text(40, 24);
    s.tail = Text(30, 25);
    s.versionMinor = 255;
  });
  add("unicode-names", [](ArchiveContents& s) {
    // Two-, three- and four-byte UTF-8 sequences; the last name needs a surrogate pair in UTF-16.
    // A hex escape swallows every hex digit behind it, so the character after one must not be 0-9
    // or a-f.
    s.items = {FileEntry("\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", Text(40, 26)),
               FileEntry("\xe6\x97\xa5\xe6\x9c\xac.txt", Text(40, 27)),
               FileEntry("\xf0\x9f\x98\x80.bin", Text(40, 28))};
    s.folders = {FolderOptions{nullptr, Small(), std::nullopt}};
  });
  // Two folders with different coder settings in one archive: the first changes lc, lp and pb, the
  // second adds an end marker.
  add("lzma-parameters", [](ArchiveContents& s) {
    LzmaEncoderOptions o = Small();
    o.lc = 0;
    o.lp = 2;
    o.pb = 0;
    LzmaEncoderOptions m = Small();
    m.endMarker = true;
    s.items = {FileEntry("a", Text(200, 29), 0), FileEntry("b", Text(200, 30), 1)};
    s.folders = {FolderOptions{nullptr, o, std::nullopt}, FolderOptions{nullptr, m, std::nullopt}};
  });
  return archives;
}

void ArchiveSeeds() {
  for (const NamedArchive& n : ArchiveTable()) {
    Bytes image = WriteArchive(n.contents);
    Save("archive", n.name, image);
    Save("extract", n.name, image);
    // A stub in front: the scan must find the signature behind it.
    if (n.name == "one-file" || n.name == "bcj2-folder") {
      Bytes stubbed = Text(3000, 99);
      stubbed.insert(stubbed.end(), image.begin(), image.end());
      Save("archive", n.name + "-behind-stub", stubbed);
    }
    // The header target: offset of the header block, then the archive
    // after its start header, without the tail.
    HeaderBlockRange range = LocateHeaderBlock(image);
    Bytes header;
    // Made relative to the end of the 32-byte start header, because the copy below begins there. A
    // header block at 400 is stored as 368.
    uint32_t offset = (uint32_t)(range.offset - 32);
    for (int i = 0; i < 4; i++) header.push_back((uint8_t)(offset >> (8 * i)));
    header.insert(header.end(), image.begin() + 32, image.begin() + range.offset + range.size);
    Save("header", n.name, header);
  }
}

// ---- Codecs and folders ---------------------------------------------------------

void LzmaSeeds() {
  struct Case {
    const char* name;
    Bytes data;
    uint32_t lc, lp, pb, dictionary;
    bool endMarker;
  };
  // The numbers are lc, lp, pb and the dictionary size. Each row keeps lc + lp at 4 or less, which
  // liblzma requires.
  std::vector<Case> cases = {
      {"text", Text(3000, 40), 3, 0, 2, 1u << 16, false},     {"x86", X86(3000, 41), 0, 2, 2, 1u << 16, false},
      {"lc4", Text(800, 42), 4, 0, 0, 1u << 12, false},       {"lp4-pb4", Text(800, 43), 0, 4, 4, 1u << 12, false},
      {"end-marker", Text(500, 44), 3, 0, 2, 1u << 16, true}, {"zeros", Bytes(5000, 0), 3, 0, 2, 1u << 12, false},
      {"one-byte", Bytes(1, 0x41), 3, 0, 2, 1u << 12, false}, {"empty", Bytes(), 3, 0, 2, 1u << 12, false},
  };
  for (const Case& c : cases) {
    LzmaEncoderOptions o;
    o.preset = 6;
    o.lc = c.lc;
    o.lp = c.lp;
    o.pb = c.pb;
    o.dictionarySize = c.dictionary;
    o.endMarker = c.endMarker;
    LzmaEncoded e = LzmaEncode(c.data, o);
    // The zero mode byte selects a raw decode. After it come the properties at 1 to 5, the size at
    // 6 to 8 and the read-chunk size at 9, with the coded stream from 10.
    Bytes raw = {0};
    raw.insert(raw.end(), e.properties.begin(), e.properties.end());
    uint32_t size = (uint32_t)c.data.size();
    for (int i = 0; i < 3; i++) raw.push_back((uint8_t)(size >> (8 * i)));
    raw.push_back(0);  // whole-buffer reads
    raw.insert(raw.end(), e.data.begin(), e.data.end());
    Save("lzma", std::string("raw-") + c.name, raw);
    // Leaves out the one-byte and empty cases, where short reads would add little.
    if (c.data.size() > 100) {
      Bytes chunked = raw;
      chunked[9] = 7;  // seven bytes per read
      Save("lzma", std::string("raw-chunked-") + c.name, chunked);
    }
  }
  // Packs lc + 5 * lp + 25 * pb into one byte. Here it is 53, which the target takes apart as lc =
  // 53 % 5 = 3, lp = 10 % 2 = 0 and pb = 2; the last byte gives a dictionary of 4096 << 4 = 64
  // KiB.
  Bytes rt1 = {1, 3 + 5 * 0 + 25 * 2, 4};
  Bytes t = Text(2000, 45);
  rt1.insert(rt1.end(), t.begin(), t.end());
  Save("lzma", "roundtrip-text", rt1);
  // Parameter byte 60: lc = 0, lp = 12 % 5 = 2, pb = 2, with the smallest dictionary, 4 KiB.
  Bytes rt2 = {1, 0 + 5 * 2 + 25 * 2, 0};
  Bytes x = X86(2000, 46);
  rt2.insert(rt2.end(), x.begin(), x.end());
  Save("lzma", "roundtrip-x86", rt2);
}

void Bcj2Seeds() {
  struct Case {
    const char* name;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"x86", X86(4000, 50)}, {"text", Text(1000, 51)}, {"short", X86(40, 52)}, {"empty", Bytes()}};
  Bytes ends = X86(200, 53);
  ends.push_back(0xE8);  // a candidate as the last main byte
  cases.push_back({"candidate-at-end", ends});
  for (const Case& c : cases) {
    Bcj2Streams s = Bcj2Encode(c.data);
    // Mode 0 carries the four coded streams, each behind its length and in this fixed order; mode
    // 1 below carries the plain data instead.
    Bytes raw = {0};
    PutPiece(raw, s.main);
    PutPiece(raw, s.call);
    PutPiece(raw, s.jump);
    PutPiece(raw, s.rangeCoded);
    raw.push_back(0);
    Save("bcj2", std::string("raw-") + c.name, raw);
    Bytes rt = {1};
    rt.insert(rt.end(), c.data.begin(), c.data.end());
    Save("bcj2", std::string("roundtrip-") + c.name, rt);
  }
}

void FolderSeeds() {
  RawFolder lzmaA = LzmaFolder(Text(2000, 60), Small());
  RawFolder lzmaB = LzmaFolder(Text(1500, 61), Small(1u << 20));
  RawFolder bcj2A = Bcj2Folder(X86(3000, 62), Small());
  RawFolder bcj2B = Bcj2Folder(X86(2500, 63), Small());
  // Puts both descriptions first, then both pack images back to back. The second folder's start is
  // therefore the size of the first image: with 900 bytes in front, it starts at 900.
  auto pair = [](const RawFolder& a, const RawFolder& b) {
    Bytes imageA = PackImage(a);
    Bytes imageB = PackImage(b);
    Bytes out = {0};
    PutPiece(out, FolderPiece(a, 0));
    PutPiece(out, FolderPiece(b, (uint32_t)imageA.size()));
    out.insert(out.end(), imageA.begin(), imageA.end());
    out.insert(out.end(), imageB.begin(), imageB.end());
    return out;
  };
  Save("folder", "lzma-then-lzma", pair(lzmaA, lzmaB));
  Save("folder", "bcj2-then-bcj2", pair(bcj2A, bcj2B));
  Save("folder", "lzma-then-bcj2", pair(lzmaA, bcj2A));
  Save("folder", "bcj2-then-lzma", pair(bcj2B, lzmaB));
  // The same folder twice: the second decode reuses the chain.
  Save("folder", "bcj2-twice", pair(bcj2A, bcj2A));
  // A copy, so lzmaB itself stays whole. With the properties cleared, FolderRecord drops both the
  // 0x20 flag and the property bytes, while the packed data stays the same.
  RawFolder noProps = lzmaB;
  noProps.coders[0].properties.clear();
  Save("folder", "lzma-then-lzma-without-properties", pair(lzmaA, noProps));
  Bytes rt = {1, 0};
  Bytes t = Text(1000, 64);
  rt.insert(rt.end(), t.begin(), t.end());
  Save("folder", "roundtrip-lzma", rt);
  Bytes rt2 = {1, 1};
  Bytes x = X86(3000, 65);
  rt2.insert(rt2.end(), x.begin(), x.end());
  Save("folder", "roundtrip-bcj2", rt2);
}

// The round-trip target reads a description: option bytes first, then
// items. Seeds: every placement and CRC option, with pseudo-random items.
void RoundtripSeeds() {
  // These are the bytes Describe reads first: flags, record placement and the options for
  // additional streams. {0x07, 0x0F, ...}, for example, turns on the pack, folder and stream CRCs
  // and puts names, times, attributes and the folder list in external streams. A change to
  // Describe's reading order changes what these seeds mean.
  const uint8_t heads[][3] = {{0x00, 0x00, 0x10}, {0x07, 0x0F, 0x25}, {0x0C, 0x30, 0x40},
                              {0x13, 0x05, 0x33}, {0x42, 0x0A, 0x07}, {0x25, 0x3F, 0x1A}};
  for (size_t i = 0; i < sizeof heads / sizeof heads[0]; i++) {
    Bytes b(heads[i], heads[i] + 3);
    uint32_t s = (uint32_t)i * 747796405u + 2891336453u;
    for (int k = 0; k < 200; k++) {
      s = s * 1664525u + 1013904223u;
      b.push_back((uint8_t)(s >> 24));
    }
    b[3 + (b[1] & 16 ? 2 : 0)] = (uint8_t)(3 + 2 * i);  // a few items each
    Save("roundtrip", "description-" + std::to_string(i), b);
  }
}

// Configuration blocks as lvpack writes them, one for each record.
void ConfigurationSeeds() {
  lvpack::InitStubTables();
  lvpack::ConfigurationInfo exitOnly;
  exitOnly.exitCodeSetup = true;
  Save("configuration", "exit-code", lvpack::ConfigurationBlock(exitOnly));
  // Starts as a copy of exitOnly, so this block has the exit code record too.
  lvpack::ConfigurationInfo all = exitOnly;
  all.program = "bin\\app.msi";
  // Holds spaces, quotes and a backslash directly before a quote, the combination that quoting
  // rules treat specially.
  all.arguments = "/qn \"TARGET=C:\\Program Files\\x\\\" x";
  all.quietSwitches = {"/S", "/quiet", "/VERYSILENT"};
  all.extractSwitch = "/extract";
  Save("configuration", "every-record", lvpack::ConfigurationBlock(all));
  lvpack::ConfigurationInfo switches;
  switches.quietSwitches = {"/S"};
  switches.extractSwitch = "-x";
  Save("configuration", "switches", lvpack::ConfigurationBlock(switches));
}

}  // namespace

// Returns 2 for wrong usage; a failed write ends the program with 1 from within Save. Nothing is
// deleted, so the file of a seed that was renamed or removed stays in the directory.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lvfuzz_seeds <directory>\n");
    return 2;
  }
  outputRoot = argv[1];
  ArchiveSeeds();
  LzmaSeeds();
  Bcj2Seeds();
  FolderSeeds();
  ConfigurationSeeds();
  RoundtripSeeds();
  std::printf("wrote %u seeds below %s\n", written, outputRoot.c_str());
  return 0;
}
