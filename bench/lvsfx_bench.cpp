// lvsfx-bench: decoding speed of the stub's LZMA and BCJ2 decoders.
//
// Run without arguments it gathers its standard inputs from the system
// (x86 code: the code sections of the i386 Windows DLLs of the wine32
// package; English text: licence and documentation texts; already-
// compressed data: the .gz files under /usr/share/doc, or the xz output of
// the text when there are none), codes each with liblzma's raw LZMA1
// encoder, and times, on the same coded bytes and in the same run, the
// stub's LzmaDecoder against liblzma's raw LZMA1 decoder
// (lzma_raw_decoder), in turns round after round. It prints one line per
// input, each ending in "ratio=X.XX": this decoder's throughput over
// liblzma's (MB/s of output, best round of each). liblzma decodes into its
// own dictionary and copies out to the caller's buffer; this decoder's
// window is its output, handed on in one write without a copy.
//
// The x86 line also carries, between bars, the figures of the input's BCJ2
// folder (three LZMA coders and the BCJ2 coder) decoded by a
// FolderDecoder: its throughput, the BCJ2 decoder's own throughput and its
// share of the folder's decode time, and the heap that the folder decode
// holds at its peak (every window and buffer of the chain).
//
// Options: --size MiB (default 8) and --rounds N (default 9).
#include <lzma.h>
#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/bcj2_decoder.h"
#include "codecs/lzma_decoder.h"
#include "codecs/lzma_tables.h"
#include "decoder/folder_decoder.h"
#include "decoder/pack_stream_readers.h"
#include "tests/support/reader_folder.h"
#include "tests/support/test_corpus.h"
#include "tools/encode/bcj2_encoder.h"
#include "tools/encode/liblzma_encoder.h"
#include "tools/writer/bcj2_folder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

size_t inputSize = 8u << 20;
int rounds = 9;

// ---- Inputs -------------------------------------------------------------------

Bytes Gather(const std::vector<fs::path>& roots, const std::function<bool(const fs::path&)>& take) {
  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && take(it->path())) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() >= inputSize) break;
  }
  if (out.size() > inputSize) out.resize(inputSize);
  return out;
}

// The code sections only: the DLLs also carry data, resources and debug
// information, which would hide what the branch converter does.
Bytes X86Input() { return corpus::X86Code(inputSize); }

Bytes TextInput() {
  Bytes text = Gather({"/usr/share/common-licenses", "/usr/share/doc"}, [](const fs::path& p) {
    std::string ext = p.extension().string();
    return p.filename() == "copyright" || ext == ".txt" || ext == ".md" ||
           p.parent_path() == "/usr/share/common-licenses";
  });
  // Repeat what there is rather than fall short of the size.
  for (size_t n = text.size(); n && text.size() < inputSize;)
    text.insert(text.end(), text.begin(), text.begin() + std::min(n, inputSize - text.size()));
  return text;
}

Bytes CompressedInput(const Bytes& text) {
  Bytes gz = Gather({"/usr/share/doc"}, [](const fs::path& p) { return p.extension() == ".gz"; });
  if (gz.size() >= inputSize / 2) return gz;
  LzmaEncoderOptions o;
  o.preset = 6;
  return LzmaEncode(text, o).data;
}

// ---- Streams over memory ----------------------------------------------------------

class MemoryImage : public InStream {
 public:
  explicit MemoryImage(const Bytes& bytes) : data(bytes) {}
  bool Read(void* out, uint32_t size) override { return ReadPart(out, size) == size; }
  uint32_t ReadPart(void* out, uint32_t size) override {
    size_t n = std::min<size_t>(size, data.size() - std::min(pos, data.size()));
    memcpy(out, data.data() + pos, n);
    pos += n;
    return static_cast<uint32_t>(n);
  }
  bool Seek(int32_t offset, uint32_t, uint32_t* newPosition) override {
    pos = static_cast<uint32_t>(offset);
    if (newPosition) *newPosition = static_cast<uint32_t>(pos);
    return true;
  }
  const Bytes& data;
  size_t pos = 0;
};

// Takes the decoder's blocks without copying them; keeps the last one for
// the check (the LZMA decoder writes its whole output at once).
class NullSink : public SequentialOutStream {
 public:
  bool Write(const void* block, uint32_t size, uint32_t* processed) override {
    last = static_cast<const uint8_t*>(block);
    lastSize = size;
    total += size;
    if (keep) kept.insert(kept.end(), last, last + size);
    if (processed) *processed = size;
    return true;
  }
  const uint8_t* last = nullptr;
  uint32_t lastSize = 0;
  size_t total = 0;
  bool keep = false;
  Bytes kept;
};

double Seconds(const std::function<void()>& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; r++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Best times of two pieces of work run in turns, round after round, so
// that a change in the machine's load hits both alike.
void Interleaved(const std::function<void()>& a, const std::function<void()>& b, double& bestA, double& bestB) {
  bestA = bestB = 1e30;
  for (int r = 0; r < rounds; r++) {
    auto t0 = std::chrono::steady_clock::now();
    a();
    auto t1 = std::chrono::steady_clock::now();
    b();
    auto t2 = std::chrono::steady_clock::now();
    bestA = std::min(bestA, std::chrono::duration<double>(t1 - t0).count());
    bestB = std::min(bestB, std::chrono::duration<double>(t2 - t1).count());
  }
}

double MBps(size_t bytes, double seconds) { return bytes / seconds / 1e6; }

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// ---- LZMA: this decoder against liblzma ----------------------------------------------

void CompareLzma(const char* name, const Bytes& input, const std::string& extra = "") {
  LzmaEncoderOptions options;
  options.preset = 6;
  options.dictionarySize = 8u << 20;
  LzmaEncoded coded = LzmaEncode(input, options);
  uint32_t size = static_cast<uint32_t>(input.size());

  auto ours = std::make_unique<LzmaDecoder>();
  NullSink sink;
  Bytes out(size);
  lzma_stream strm = LZMA_STREAM_INIT;
  bool refOk = true;
  double oursSeconds, refSeconds;
  auto decodeOurs = [&] {
    MemoryInStream props(coded.properties.data(), 5);
    ours->SetDecoderProperties(&props);
    MemoryImage in(coded.data);
    ours->Code(&in, &sink, nullptr, &size);
  };
  Interleaved(
      decodeOurs,
      [&] {
        lzma_options_lzma opt{};
        lzma_lzma_preset(&opt, 6);
        opt.dict_size = options.dictionarySize.value();
        opt.lc = coded.properties[0] % 9;
        opt.lp = coded.properties[0] / 9 % 5;
        opt.pb = coded.properties[0] / 45;
        opt.ext_flags = 0;
        opt.ext_size_low = size;
        opt.ext_size_high = 0;
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&strm, filters) != LZMA_OK) refOk = false;
        strm.next_in = coded.data.data();
        strm.avail_in = coded.data.size();
        strm.next_out = out.data();
        strm.avail_out = out.size();
        lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
        if (ret != LZMA_STREAM_END && ret != LZMA_OK) refOk = false;
      },
      oursSeconds, refSeconds);
  // The window hands its output on in one write per lap: the check joins
  // the writes of one more run, outside the timed ones.
  sink.keep = true;
  decodeOurs();
  bool oursOk = sink.kept == input;
  lzma_end(&strm);
  refOk = refOk && out == input;

  double oursRate = MBps(size, oursSeconds), refRate = MBps(size, refSeconds);
  printf("lzma %-10s in=%.2fMiB coded=%.2fMiB ours=%.1fMB/s liblzma=%.1fMB/s%s%s ratio=%.2f\n", name,
         input.size() / 1048576.0, coded.data.size() / 1048576.0, oursRate, refRate, oursOk && refOk ? "" : " MISMATCH",
         extra.c_str(), oursRate / refRate);
}

// ---- BCJ2 folder ----------------------------------------------------------------

using foldertest::Place;
using foldertest::PlacedFolder;

class BlockSource : public SequentialInStream {
 public:
  explicit BlockSource(const Bytes& bytes) : data(bytes) {}
  bool Read(void* out, uint32_t size) override { return ReadPart(out, size) == size; }
  uint32_t ReadPart(void* out, uint32_t size) override {
    size_t n = std::min<size_t>(size, data.size() - pos);
    memcpy(out, data.data() + pos, n);
    pos += n;
    return static_cast<uint32_t>(n);
  }
  const Bytes& data;
  size_t pos = 0;
};

std::string BenchBcj2Folder(const Bytes& code) {
  LzmaEncoderOptions options;
  options.preset = 6;
  options.dictionarySize = 8u << 20;
  RawFolder raw = Bcj2Folder(code, options);
  Bytes image;
  PlacedFolder placed = Place(raw, image);
  MemoryImage imageStream(image);

  size_t heapBefore = HeapInUse();
  auto decoder = std::make_unique<FolderDecoder>();
  NullSink sink;
  double folderSeconds = Seconds([&] {
    sink.total = 0;
    decoder->Decode(&imageStream, 0, placed.packSizes.data(), placed.folder, &sink);
  });
  size_t heapPeak = HeapInUse() - heapBefore;
  bool folderSizeOk = sink.total == code.size();
  sink.keep = true;
  sink.kept.clear();
  decoder->Decode(&imageStream, 0, placed.packSizes.data(), placed.folder, &sink);
  bool folderOk = folderSizeOk && sink.kept == code;
  decoder.reset();

  // The BCJ2 stage alone, on the streams the LZMA coders produce.
  Bcj2Streams streams = Bcj2Encode(code);
  auto bcj2 = std::make_unique<Bcj2Decoder>();
  NullSink bcjSink;
  double bcjSeconds = Seconds([&] {
    BlockSource s0(streams.main), s1(streams.call), s2(streams.jump), s3(streams.rangeCoded);
    SequentialInStream* ins[4] = {&s0, &s1, &s2, &s3};
    SequentialOutStream* outs[1] = {&bcjSink};
    bcjSink.total = 0;
    bcj2->Code(ins, nullptr, 4, outs, nullptr, 1);
  });

  char figures[300];
  snprintf(figures, sizeof figures,
           " | bcj2-folder packed=%.2fMiB folder=%.1fMB/s%s bcj2=%.1fMB/s bcj2-share=%.1f%% calls=%zu jumps=%zu"
           " folder-peak-heap=%.1fMiB |",
           image.size() / 1048576.0, MBps(code.size(), folderSeconds), folderOk ? "" : " MISMATCH",
           MBps(code.size(), bcjSeconds), 100.0 * bcjSeconds / folderSeconds, streams.convertedCalls,
           streams.convertedJumps, heapPeak / 1048576.0);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--size")) inputSize = static_cast<size_t>(atof(argv[i + 1]) * 1048576);
    if (!strcmp(argv[i], "--rounds")) rounds = std::max(1, atoi(argv[i + 1]));
  }
  LzmaTablesInit();
  Bytes x86 = X86Input();
  Bytes text = TextInput();
  Bytes compressed = CompressedInput(text);
  if (x86.empty())
    fprintf(stderr, "lzma x86 skipped: no i386 Windows DLLs (install wine32)\n");
  else
    CompareLzma("x86", x86, BenchBcj2Folder(x86));
  CompareLzma("text", text);
  CompareLzma("compressed", compressed);
  return 0;
}
