// Raw LZMA encoding through liblzma.
#include "tools/encode/liblzma_encoder.h"

#include <lzma.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// liblzma's match finder walks tables of several times the dictionary at
// random; on large dictionaries the time goes into address translation as
// much as into the search. Large tables are therefore mapped on their own
// and offered to the kernel for huge pages (where it is configured to
// give them on request); the coded bytes are the same either way. Every
// block starts with a header that says how it was made.
const size_t HugePageSize = size_t(2) << 20;
const size_t BlockHeader = 64;  // keeps liblzma's blocks aligned

struct BlockInfo {
  size_t mappedLength;  // 0: from malloc
};

void* TableAlloc(void*, size_t count, size_t size) {
  if (size && count > (SIZE_MAX - BlockHeader - HugePageSize) / size) return nullptr;
  size_t bytes = count * size + BlockHeader;
  void* block;
  BlockInfo info{0};
  if (bytes >= HugePageSize) {
    info.mappedLength = (bytes + HugePageSize - 1) & ~(HugePageSize - 1);
    block = mmap(nullptr, info.mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    madvise(block, info.mappedLength, MADV_HUGEPAGE);  // advice only: failure changes nothing
  } else {
    block = std::malloc(bytes);
    if (!block) return nullptr;
  }
  std::memcpy(block, &info, sizeof info);
  return static_cast<uint8_t*>(block) + BlockHeader;
}

void TableFree(void*, void* pointer) {
  if (!pointer) return;
  uint8_t* block = static_cast<uint8_t*>(pointer) - BlockHeader;
  BlockInfo info;
  std::memcpy(&info, block, sizeof info);
  if (info.mappedLength)
    munmap(block, info.mappedLength);
  else
    std::free(block);
}

const lzma_allocator TableAllocator = {TableAlloc, TableFree, nullptr};

// The filter chain for the options: raw LZMA1, with or without the end
// marker. opt must outlive the filters.
void MakeFilters(const LzmaEncoderOptions& options, lzma_options_lzma& opt, lzma_filter (&filters)[2]) {
  if (options.preset > 9) throw std::runtime_error("LZMA preset out of range");
  uint32_t preset = options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0);
  if (lzma_lzma_preset(&opt, preset)) throw std::runtime_error("LZMA preset refused");
  if (options.dictionarySize) opt.dict_size = *options.dictionarySize;
  if (options.lc) opt.lc = *options.lc;
  if (options.lp) opt.lp = *options.lp;
  if (options.pb) opt.pb = *options.pb;
  if (options.niceLength) opt.nice_len = *options.niceLength;
  if (options.matchFinder) opt.mf = *options.matchFinder == LzmaMatchFinder::HashChain4 ? LZMA_MF_HC4 : LZMA_MF_BT4;
  if (options.depth) opt.depth = *options.depth;
  // LZMA1EXT without its end-marker flag writes no marker; the plain LZMA1
  // filter always writes one.
  if (options.endMarker) {
    filters[0].id = LZMA_FILTER_LZMA1;
  } else {
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    opt.ext_flags = 0;
    opt.ext_size_low = UINT32_MAX;  // ignored by the encoder
    opt.ext_size_high = UINT32_MAX;
  }
  filters[0].options = &opt;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
}

}  // namespace

std::array<uint8_t, 5> LzmaPropertyBytes(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize) {
  std::array<uint8_t, 5> p;
  p[0] = static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
  for (int i = 0; i < 4; i++) p[1 + i] = static_cast<uint8_t>(dictionarySize >> (8 * i));
  return p;
}

LzmaParameters LzmaParametersOf(const std::array<uint8_t, 5>& p) {
  return {p[0] % 9u, p[0] / 9u % 5, p[0] / 45u, p[1] | p[2] << 8 | p[3] << 16 | uint32_t(p[4]) << 24};
}

LzmaParameters LzmaParametersFor(const LzmaEncoderOptions& options) {
  lzma_options_lzma opt;
  lzma_filter filters[2];
  MakeFilters(options, opt, filters);
  return {opt.lc, opt.lp, opt.pb, opt.dict_size};
}

uint64_t LzmaEncoderMemory(const LzmaEncoderOptions& options) {
  lzma_options_lzma opt;
  lzma_filter filters[2];
  MakeFilters(options, opt, filters);
  uint64_t usage = lzma_raw_encoder_memusage(filters);
  return usage == UINT64_MAX ? 0 : usage;
}

namespace {

// liblzma's raw encoder for the options, ended when it goes.
struct Encoder {
  explicit Encoder(const LzmaEncoderOptions& options) {
    lzma_filter filters[2];
    MakeFilters(options, opt, filters);
    strm.allocator = &TableAllocator;
    lzma_ret ret = lzma_raw_encoder(&strm, filters);
    if (ret == LZMA_MEM_ERROR) throw std::runtime_error("the LZMA encoder could not be started: out of memory");
    if (ret != LZMA_OK)
      throw std::runtime_error("the LZMA encoder could not be started (code " + std::to_string(ret) + ")");
  }
  ~Encoder() { lzma_end(&strm); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  std::array<uint8_t, 5> Properties() const { return LzmaPropertyBytes(opt.lc, opt.lp, opt.pb, opt.dict_size); }

  lzma_options_lzma opt;
  lzma_stream strm = LZMA_STREAM_INIT;
};

}  // namespace

LzmaStreamed LzmaEncodePieces(const LzmaPieces& pieces, const LzmaEncoderOptions& options,
                              const LzmaProgress& progress, const LzmaCodedSink& coded) {
  Encoder encoder(options);
  lzma_stream& strm = encoder.strm;
  std::vector<uint8_t> out(LzmaPiecesBuffer);
  strm.next_out = out.data();
  strm.avail_out = out.size();
  // Codes what is in; with LZMA_FINISH, to the stream's end.
  auto code = [&](lzma_action action) {
    for (;;) {
      size_t before = strm.avail_in;
      lzma_ret ret = lzma_code(&strm, action);
      if (progress && before != strm.avail_in) progress(before - strm.avail_in);
      if (ret != LZMA_OK && ret != LZMA_STREAM_END)
        throw std::runtime_error("the LZMA encoder failed (code " + std::to_string(ret) + ")");
      if (strm.avail_out == 0 || ret == LZMA_STREAM_END) {
        if (strm.avail_out < out.size()) coded(out.data(), out.size() - strm.avail_out);
        strm.next_out = out.data();
        strm.avail_out = out.size();
      }
      if (ret == LZMA_STREAM_END || (action == LZMA_RUN && strm.avail_in == 0)) return;
    }
  };
  pieces([&](const uint8_t* bytes, size_t count) {
    // In slices, so that progress moves while a long piece is coded.
    for (size_t done = 0; done < count;) {
      size_t n = std::min<size_t>(count - done, 1 << 20);
      strm.next_in = bytes + done;
      strm.avail_in = n;
      code(LZMA_RUN);
      done += n;
    }
  });
  code(LZMA_FINISH);
  return {encoder.Properties(), strm.total_out};
}

uint64_t LzmaEncodePiecesMemory(const LzmaEncoderOptions& options) {
  return LzmaEncoderMemory(options) + LzmaPiecesBuffer;
}

LzmaEncoded LzmaEncode(const uint8_t* input, size_t size, const LzmaEncoderOptions& options,
                       const LzmaProgress& progress, const LzmaCodedSink& coded) {
  Encoder encoder(options);
  lzma_stream& strm = encoder.strm;
  lzma_ret ret;
  LzmaEncoded result;
  result.properties = encoder.Properties();
  result.data.resize(size / 2 + 65536);
  strm.next_out = result.data.data();
  strm.avail_out = result.data.size();
  // Input goes in by slices so that progress moves while a long stream is
  // coded; the coded bytes do not depend on the slicing.
  const size_t slice = 1 << 20;
  size_t fed = 0, shown = 0;
  for (;;) {
    if (strm.avail_in == 0 && fed < size) {
      size_t n = std::min(slice, size - fed);
      strm.next_in = input + fed;
      strm.avail_in = n;
      fed += n;
    }
    size_t before = strm.avail_in;
    ret = lzma_code(&strm, fed == size ? LZMA_FINISH : LZMA_RUN);
    if (progress && before != strm.avail_in) progress(before - strm.avail_in);
    if (coded && strm.total_out > shown) {
      coded(result.data.data() + shown, strm.total_out - shown);
      shown = strm.total_out;
    }
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) throw std::runtime_error("the LZMA encoder failed (code " + std::to_string(ret) + ")");
    if (strm.avail_out == 0) {
      // Room for the rest at the ratio so far and a little more, and at
      // least a quarter more than there is: every byte of the buffer is
      // memory held, and a copy holds both buffers; incompressible input
      // takes little more than its size.
      size_t done = result.data.size(), rest = size - fed + strm.avail_in, taken = size - rest;
      double ratio = taken ? static_cast<double>(done) / static_cast<double>(taken) : 1.0;
      size_t more = static_cast<size_t>(static_cast<double>(rest) * (ratio + 1.0 / 32)) + 65536;
      result.data.resize(done + std::max(more, done / 4));
      strm.next_out = result.data.data() + done;
      strm.avail_out = result.data.size() - done;
    }
  }
  // The coder's memory goes before the coded bytes are copied to their size.
  size_t total = strm.total_out;
  lzma_end(&strm);
  result.data.resize(total);
  result.data.shrink_to_fit();
  return result;
}

LzmaEncoded LzmaEncode(const std::vector<uint8_t>& input, const LzmaEncoderOptions& options) {
  return LzmaEncode(input.data(), input.size(), options);
}

bool LzmaDecodesTo(const LzmaEncoded& coded, const uint8_t* data, size_t size) {
  const LzmaParameters parameters = LzmaParametersOf(coded.properties);
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  opt.lc = parameters.lc;
  opt.lp = parameters.lp;
  opt.pb = parameters.pb;
  opt.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, parameters.dictionarySize);
  opt.ext_flags = 0;
  opt.ext_size_low = static_cast<uint32_t>(size);
  opt.ext_size_high = static_cast<uint32_t>(uint64_t(size) >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) return false;
  std::vector<uint8_t> out(size_t(1) << 20);
  strm.next_in = coded.data.data();
  strm.avail_in = coded.data.size();
  size_t done = 0;
  lzma_ret ret;
  do {
    strm.next_out = out.data();
    strm.avail_out = out.size();
    ret = lzma_code(&strm, LZMA_FINISH);
    size_t n = out.size() - strm.avail_out;
    if (n > size - done || std::memcmp(out.data(), data + done, n) != 0) ret = LZMA_DATA_ERROR;
    done += n;
  } while (ret == LZMA_OK);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END && done == size;
}
