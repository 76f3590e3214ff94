// Raw LZMA encoding through liblzma.
#include "tools/writer/lzma_encoder.h"

#include <lzma.h>

#include <stdexcept>
#include <string>

// Runs liblzma's raw encoder over a whole buffer in memory and returns the bare coded bytes with
// the five property bytes that describe them. LzmaEncode fills the options from a preset, applies
// the caller's overrides, then calls lzma_code until the stream ends, growing the output as
// needed. The property bytes come from the final options, so they match what the encoder used.
std::array<uint8_t, 5> LzmaPropertyBytes(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize) {
  std::array<uint8_t, 5> p;
  // lc 3, lp 0, pb 2 gives (2 * 5 + 0) * 9 + 3 = 93.
  p[0] = static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
  for (int i = 0; i < 4; i++) p[1 + i] = static_cast<uint8_t>(dictionarySize >> (8 * i));
  return p;
}

LzmaEncoded LzmaEncode(const uint8_t* input, size_t size, const LzmaEncoderOptions& options) {
  if (options.preset > 9) throw std::runtime_error("LZMA preset out of range");
  lzma_options_lzma opt;
  uint32_t preset = options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0);
  // A true result means failure. The call fills the whole struct, so the overrides must follow it.
  if (lzma_lzma_preset(&opt, preset)) throw std::runtime_error("LZMA preset refused");
  if (options.dictionarySize) opt.dict_size = *options.dictionarySize;
  if (options.lc) opt.lc = *options.lc;
  if (options.lp) opt.lp = *options.lp;
  if (options.pb) opt.pb = *options.pb;

  // LZMA1EXT without its end-marker flag writes no marker; the plain LZMA1
  // filter always writes one.
  lzma_filter filters[2];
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

  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_raw_encoder(&strm, filters);
  if (ret != LZMA_OK) throw std::runtime_error("lzma_raw_encoder failed: " + std::to_string(ret));

  LzmaEncoded result;
  result.properties = LzmaPropertyBytes(opt.lc, opt.lp, opt.pb, opt.dict_size);
  result.data.resize(size + size / 8 + 1024);
  strm.next_in = input;
  strm.avail_in = size;
  strm.next_out = result.data.data();
  strm.avail_out = result.data.size();
  for (;;) {
    ret = lzma_code(&strm, LZMA_FINISH);
    if (ret == LZMA_STREAM_END) break;
    // The stream has no destructor, so its memory is released before the throw.
    if (ret != LZMA_OK) {
      lzma_end(&strm);
      throw std::runtime_error("lzma_code failed: " + std::to_string(ret));
    }
    // Resizing may move the buffer, so next_out is set again from the new data pointer, just past
    // the bytes already written.
    if (strm.avail_out == 0) {
      size_t done = result.data.size();
      result.data.resize(done * 2);
      strm.next_out = result.data.data() + done;
      strm.avail_out = result.data.size() - done;
    }
  }
  result.data.resize(strm.total_out);
  lzma_end(&strm);
  return result;
}

LzmaEncoded LzmaEncode(const std::vector<uint8_t>& input, const LzmaEncoderOptions& options) {
  return LzmaEncode(input.data(), input.size(), options);
}
