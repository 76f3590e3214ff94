// Folder planning and the stub's memory arithmetic.
#include "tools/lvpack/lvpack_plan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace lvpack {

namespace {
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Directory, extension and file name of a relative path, lower-cased; a
// leading dot (".profile") is part of the name, not an extension.
void SplitName(const std::string& path, std::string& directory, std::string& extension, std::string& name) {
  size_t slash = path.rfind('/');
  directory = slash == std::string::npos ? std::string() : Lower(path.substr(0, slash));
  name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  size_t dot = name.rfind('.');
  extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}
}  // namespace

namespace {
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t(Le32(p + 4)) << 32); }

// The headers of data of a known size, read a field at a time.
class Headers {
 public:
  Headers(uint64_t dataSize, const HeaderReader& reader) : size(dataSize), read(reader) {}
  // count bytes (at most 64) at offset, or null when they are not all there.
  const uint8_t* At(uint64_t offset, size_t count) {
    if (offset > size || count > size - offset || !read(offset, count, buffer)) return nullptr;
    return buffer;
  }

  const uint64_t size;

 private:
  const HeaderReader& read;
  uint8_t buffer[64];
};

HeaderReader InMemory(const uint8_t* data) {
  return [data](uint64_t offset, size_t count, uint8_t* out) {
    std::copy(data + offset, data + offset + count, out);
    return true;
  };
}

bool IsX86Code(Headers& h) {
  const uint8_t* p = h.At(0, 4);
  if (!p) return false;
  if (h.size >= 0x40 && p[0] == 'M' && p[1] == 'Z') {
    const uint8_t* at = h.At(0x3C, 4);
    uint32_t pe = at ? Le32(at) : 0;
    p = at && pe <= h.size - 6 ? h.At(pe, 6) : nullptr;
    if (p && p[0] == 'P' && p[1] == 'E' && p[2] == 0 && p[3] == 0) {
      uint32_t machine = Le16(p + 4);
      return machine == 0x14C || machine == 0x8664;
    }
    return false;
  }
  if (h.size >= 20 && p[0] == 0x7F && p[1] == 'E' && p[2] == 'L' && p[3] == 'F') {
    // e_machine at 18, in the file's byte order (EI_DATA: 1 little, 2 big).
    if (!(p = h.At(0, 20))) return false;
    uint32_t machine = p[5] == 2 ? (p[18] << 8) | p[19] : Le16(p + 18);
    return machine == 3 || machine == 62;
  }
  return false;
}

std::vector<std::pair<size_t, size_t>> PeCodeRanges(Headers& h) {
  std::vector<std::pair<size_t, size_t>> ranges;
  const uint8_t* p = h.At(0x3C, 4);
  uint64_t pe = p ? Le32(p) : h.size;
  p = h.At(pe, 24);
  if (!p) return ranges;
  uint32_t sections = Le16(p + 6);
  uint64_t table = pe + 24 + Le16(p + 20);
  for (uint32_t s = 0; s < sections && (p = h.At(table + 40 * s, 40)); s++) {
    uint32_t rawSize = Le32(p + 16), rawOffset = Le32(p + 20), characteristics = Le32(p + 36);
    // IMAGE_SCN_CNT_CODE or IMAGE_SCN_MEM_EXECUTE
    if (!(characteristics & 0x20000020u) || rawOffset >= h.size) continue;
    ranges.emplace_back(rawOffset, std::min<uint64_t>(uint64_t(rawOffset) + rawSize, h.size));
  }
  return ranges;
}

std::vector<std::pair<size_t, size_t>> ElfCodeRanges(Headers& h) {
  std::vector<std::pair<size_t, size_t>> ranges;
  const uint8_t* p = h.At(0, 6);
  if (!p || p[5] != 1) return ranges;  // x86 programs are little-endian
  bool wide = p[4] == 2;
  if (!(p = h.At(0, wide ? 64 : 52))) return ranges;
  uint64_t table = wide ? Le64(p + 0x28) : Le32(p + 0x20);
  uint32_t entrySize = Le16(p + (wide ? 0x3A : 0x2E));
  uint32_t count = Le16(p + (wide ? 0x3C : 0x30));
  if (entrySize < (wide ? 64u : 40u)) return ranges;
  for (uint32_t s = 0; s < count && table + uint64_t(entrySize) * (s + 1) <= h.size; s++) {
    if (!(p = h.At(table + uint64_t(entrySize) * s, wide ? 40 : 24))) break;
    uint32_t type = Le32(p + 4);
    uint64_t flags = wide ? Le64(p + 8) : Le32(p + 8);
    uint64_t offset = wide ? Le64(p + 24) : Le32(p + 16);
    uint64_t length = wide ? Le64(p + 32) : Le32(p + 20);
    if (!(flags & 0x4) || type == 8 || offset >= h.size) continue;  // SHF_EXECINSTR; not SHT_NOBITS
    ranges.emplace_back(offset, std::min<uint64_t>(offset + length, h.size));
  }
  return ranges;
}
}  // namespace

bool IsX86Code(const uint8_t* data, size_t size) {
  HeaderReader read = InMemory(data);
  Headers h(size, read);
  return IsX86Code(h);
}

std::vector<std::pair<size_t, size_t>> X86CodeRanges(uint64_t size, const HeaderReader& read) {
  Headers h(size, read);
  std::vector<std::pair<size_t, size_t>> ranges;
  const uint8_t* first = IsX86Code(h) ? h.At(0, 1) : nullptr;
  if (first) ranges = first[0] == 'M' ? PeCodeRanges(h) : ElfCodeRanges(h);
  std::sort(ranges.begin(), ranges.end());
  // Overlapping or empty sections from odd headers are merged or dropped.
  std::vector<std::pair<size_t, size_t>> merged;
  for (const auto& r : ranges) {
    if (r.second <= r.first) continue;
    if (!merged.empty() && r.first < merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  if (merged.empty()) merged.emplace_back(0, size);
  return merged;
}

std::vector<std::pair<size_t, size_t>> X86CodeRanges(const uint8_t* data, size_t size) {
  return X86CodeRanges(size, InMemory(data));
}

// Every byte of small data; spread 64 KiB blocks of large data.
const uint64_t TextBlock = 1 << 16, TextBlocks = 64;

TextSample::TextSample(uint64_t size) : step(size <= TextBlock * TextBlocks ? TextBlock : size / TextBlocks) {}

void TextSample::Add(const uint8_t* bytes, size_t count) {
  const uint8_t* end = bytes + count;
  while (bytes < end) {
    uint64_t start = at / step * step;  // the block at or before this byte
    uint64_t left = static_cast<uint64_t>(end - bytes);
    uint64_t n = std::min(left, at < start + TextBlock ? start + TextBlock - at : start + step - at);
    if (at < start + TextBlock) {
      for (uint64_t i = 0; i < n; i++) {
        uint8_t c = bytes[i];
        text += (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n' || c == '\r';
      }
      seen += n;
    }
    bytes += n;
    at += n;
  }
}

bool IsMostlyText(const uint8_t* data, size_t size) {
  TextSample sample(size);
  sample.Add(data, size);
  return sample.MostlyText();
}

uint64_t StubWindowSize(uint32_t dictionarySize) {
  return uint64_t(std::max(dictionarySize, MinDictionarySize)) + StubWindowReserve;
}

uint64_t DefaultSolidSize(uint32_t dictionarySize) {
  return uint64_t(dictionarySize) + std::max<uint32_t>(dictionarySize, 2u << 20);
}

uint64_t LevelSolidSize(uint32_t level, uint32_t dictionarySize) {
  uint64_t size = DefaultSolidSize(dictionarySize);
  return level == 8 ? std::min(size, ParsedStreamMax) : size;
}

uint64_t ParsedStreamLimit(uint32_t level) {
  return level == 8 ? ParsedStreamMax : level == 9 ? Level9ParsedStreamMax : 0;
}

uint64_t DictionaryForStream(uint64_t streamSize, uint32_t configured) {
  return std::min<uint64_t>(configured, std::max<uint64_t>(streamSize, MinDictionarySize));
}

uint64_t StubCoderMemory(uint32_t dictionarySize, uint32_t lc, uint32_t lp) {
  // Window plus the 273-byte match spare; 0x300 probabilities per literal
  // coder, each 8 bytes wide; about 16 KiB of other probabilities and a
  // 1 MiB input buffer, rounded up generously.
  return StubWindowSize(dictionarySize) + 273 + (uint64_t(0x300) * 8 << (lc + lp)) + (2ull << 20);
}

std::vector<FolderPlan> PlanFolders(const std::vector<PlanFile>& files, Bcj2Mode mode, uint64_t solidSize,
                                    FolderCut cutting) {
  struct Keyed {
    size_t index;
    bool bcj2;
    std::string directory, extension, name;
  };
  std::vector<Keyed> keyed;
  for (size_t i = 0; i < files.size(); i++) {
    Keyed k;
    k.index = i;
    k.bcj2 = (mode == Bcj2Mode::On || (mode == Bcj2Mode::Auto && files[i].x86)) && files[i].size <= MaxBcj2FolderSize;
    SplitName(files[i].path, k.directory, k.extension, k.name);
    keyed.push_back(std::move(k));
  }
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.bcj2 != b.bcj2) return a.bcj2;
    // Programs by name alone, so that a library's 16-bit, driver or
    // helper forms ("name.dll16", "name.drv") join it.
    if (a.bcj2) return a.name != b.name ? a.name < b.name : files[a.index].path < files[b.index].path;
    // Other data by extension, then by directory: the files of one kind
    // in one directory (the headers of one library, the pages of one
    // manual) are more alike than namesakes in other directories, and
    // their names and times follow each other closely in the header.
    if (a.extension != b.extension) return a.extension < b.extension;
    if (a.directory != b.directory) return a.directory < b.directory;
    if (a.name != b.name) return a.name < b.name;
    return files[a.index].path < files[b.index].path;
  });
  // Copies join the first of them: a copy costs next to nothing just
  // behind its original, and a cut can no longer fall between them.
  std::map<std::tuple<bool, uint64_t, uint64_t>, std::vector<size_t>> copies;
  for (size_t i = 0; i < keyed.size(); i++)
    copies[{keyed[i].bcj2, files[keyed[i].index].size, files[keyed[i].index].contentKey}].push_back(i);
  std::vector<Keyed> grouped;
  std::vector<bool> placed(keyed.size());
  for (size_t i = 0; i < keyed.size(); i++) {
    if (placed[i]) continue;
    for (size_t j : copies[{keyed[i].bcj2, files[keyed[i].index].size, files[keyed[i].index].contentKey}]) {
      placed[j] = true;
      grouped.push_back(std::move(keyed[j]));
    }
  }
  keyed = std::move(grouped);

  // Greedy cuts of one kind's run [begin, end) with at most limit bytes a
  // folder (a file larger than that alone): the fewest folders for it.
  auto cut = [&](size_t begin, size_t end, uint64_t limit, std::vector<FolderPlan>* out) {
    size_t count = 0;
    uint64_t size = 0;
    for (size_t i = begin; i < end; i++) {
      uint64_t fileSize = files[keyed[i].index].size;
      if (i == begin || size + fileSize > limit) {
        count++;
        size = 0;
        if (out) {
          out->emplace_back();
          out->back().bcj2 = keyed[i].bcj2;
        }
      }
      size += fileSize;
      if (out) {
        out->back().files.push_back(keyed[i].index);
        out->back().size += fileSize;
      }
    }
    return count;
  };
  std::vector<FolderPlan> folders;
  for (size_t begin = 0, end; begin < keyed.size(); begin = end) {
    for (end = begin; end < keyed.size() && keyed[end].bcj2 == keyed[begin].bcj2;) end++;
    uint64_t full = keyed[begin].bcj2 ? std::min(solidSize, MaxBcj2FolderSize) : solidSize;
    uint64_t limit = full;
    if (cutting == FolderCut::Even) {
      // The smallest limit that needs no more folders than the full one.
      size_t count = cut(begin, end, full, nullptr);
      uint64_t low = 0, high = full;
      while (low < high) {
        uint64_t middle = low + (high - low) / 2;
        if (cut(begin, end, middle, nullptr) <= count)
          high = middle;
        else
          low = middle + 1;
      }
      limit = high;
    }
    cut(begin, end, limit, &folders);
  }
  return folders;
}

namespace {

// The layout for one search dictionary. firstWith[i] is the first file
// with file i's bytes (i for that file itself).
CopyLayout LayOutFor(const std::vector<uint64_t>& sizes, const std::vector<size_t>& firstWith, uint64_t dictionary,
                     uint64_t search, uint64_t batchLimit) {
  CopyLayout out;
  out.searchDictionary = search;
  std::vector<uint64_t> latest(sizes.size());  // by first file: offset of the latest placed file with its bytes
  std::vector<size_t> waiting;
  uint64_t placed = 0, waitingBytes = 0;
  uint64_t farthest = UINT64_MAX;  // the earliest offset a waiting copy repeats
  uint64_t sinceBatch = 0;         // bytes of other files placed since the last batch
  auto place = [&](size_t i) {
    out.order.push_back(i);
    placed += sizes[i];
  };
  auto flush = [&]() {
    for (size_t i : waiting) {
      out.repeats.push_back({placed, sizes[i], latest[firstWith[i]]});
      latest[firstWith[i]] = placed;
      place(i);
    }
    waiting.clear();
    waitingBytes = 0;
    sinceBatch = 0;
    farthest = UINT64_MAX;
  };
  // Whether the waiting copies still reach their originals from behind
  // extra more bytes.
  auto reaches = [&](uint64_t extra, uint64_t source) {
    return placed + waitingBytes + extra - std::min(farthest, source) <= dictionary;
  };
  for (size_t i = 0; i < sizes.size(); i++) {
    uint64_t source = latest[firstWith[i]];
    bool copy = firstWith[i] != i && sizes[i] >= MinCopySize;
    if (copy && (!reaches(sizes[i], source) || waitingBytes + sizes[i] > batchLimit)) {
      flush();
      source = latest[firstWith[i]];
      copy = reaches(sizes[i], source);
    }
    if (copy) {
      waiting.push_back(i);
      waitingBytes += sizes[i];
      farthest = std::min(farthest, source);
      continue;
    }
    if (!waiting.empty() && (!reaches(sizes[i], farthest) || sinceBatch + sizes[i] > search)) flush();
    sinceBatch += sizes[i];
    latest[firstWith[i]] = placed;
    place(i);
  }
  flush();
  return out;
}

// How much of the match finder's reach a layout takes away: at 1024
// places spread over the other files, the bytes of the search
// dictionary behind them that the batches in between put beyond the
// dictionary, summed.
uint64_t LostReach(const CopyLayout& layout, const std::vector<uint64_t>& sizes, uint64_t dictionary) {
  // Batches by their place among the other files' bytes, with the bytes
  // of all batches up to each.
  std::vector<uint64_t> at, batched;
  uint64_t others = 0, offset = 0, repeated = 0;
  size_t r = 0;
  for (size_t i : layout.order) {
    if (r < layout.repeats.size() && layout.repeats[r].offset == offset) {
      repeated += sizes[i];
      r++;
      if (at.empty() || at.back() != others) {
        at.push_back(others);
        batched.push_back(0);
      }
      batched.back() = repeated;
    } else {
      others += sizes[i];
    }
    offset += sizes[i];
  }
  // Offset in the folder of the byte at q among the other files.
  auto offsetOf = [&](uint64_t q) {
    size_t k = std::upper_bound(at.begin(), at.end(), q) - at.begin();
    return q + (k ? batched[k - 1] : 0);
  };
  const uint64_t search = layout.searchDictionary, places = 1024;
  uint64_t lost = 0;
  for (uint64_t k = 1; k <= places && !at.empty(); k++) {
    uint64_t p = others * k / (places + 1), from = p > search ? p - search : 0;
    uint64_t low = from, high = p;  // the first byte in reach
    while (low < high) {
      uint64_t middle = low + (high - low) / 2;
      if (offsetOf(p) - offsetOf(middle) <= dictionary)
        high = middle;
      else
        low = middle + 1;
    }
    lost += low - from;
  }
  return lost;
}

}  // namespace

CopyLayout LayOutCopies(const std::vector<uint64_t>& sizes, const std::vector<uint64_t>& keys, uint64_t dictionary,
                        const std::function<bool(size_t, size_t)>& same) {
  std::vector<size_t> firstWith(sizes.size());
  uint64_t total = 0, copies = 0;
  std::map<std::pair<uint64_t, uint64_t>, size_t> first;
  for (size_t i = 0; i < sizes.size(); i++) {
    total += sizes[i];
    auto found = first.emplace(std::make_pair(sizes[i], keys[i]), i);
    firstWith[i] = !found.second && same(found.first->second, i) ? found.first->second : i;
    if (firstWith[i] != i && sizes[i] >= MinCopySize) copies += sizes[i];
  }
  // All in reach: the copies wait to the end.
  if (copies == 0 || total <= dictionary) return LayOutFor(sizes, firstWith, dictionary, dictionary, dictionary);
  // Searching farther finds more, until the batches put too much of it
  // out of reach: the widest search that loses at most 1/200 of its
  // reach, from half to twice the dictionary's average reach in the
  // other files. A match the match finder finds spans at most search
  // bytes of other files; a batch of the rest of the dictionary behind
  // them leaves it in reach.
  const uint64_t average = dictionary * (total - copies) / total;
  CopyLayout best;
  uint64_t tried = 0;
  for (uint64_t percent = 50; percent <= 200; percent += 10) {
    uint64_t search = std::clamp<uint64_t>(average * percent / 100, MinDictionarySize, dictionary);
    if (search == tried) continue;
    tried = search;
    CopyLayout layout = LayOutFor(sizes, firstWith, dictionary, search, dictionary - search);
    if (best.order.empty() || LostReach(layout, sizes, dictionary) * 200 <= search * 1024) best = std::move(layout);
  }
  return best;
}

}  // namespace lvpack
