// Raw LZMA encoding for the host tools and the tests.
//
// The archive writer, the packer, the decoder tests and the benchmarks all
// need LZMA data as it stands in a folder: the bare coded bytes (no
// container, no size field) and the five property bytes of the coder
// record. liblzma's raw encoder does the work; this wrapper only chooses
// its options and builds the property bytes.
//
// Host code: the C++ standard library is used freely, and a failure of the
// encoder throws std::runtime_error.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct LzmaEncoderOptions {
  uint32_t preset = 6;    // 0 to 9, as for the xz tool
  bool extreme = false;   // the preset's slower "extreme" variant
  std::optional<uint32_t> dictionarySize;  // overrides the preset's
  std::optional<uint32_t> lc;              // literal context bits, 0 to 8 (lc + lp <= 4)
  std::optional<uint32_t> lp;              // literal position bits, 0 to 4
  std::optional<uint32_t> pb;              // position bits, 0 to 4
  // Whether the coded data ends with an end-of-payload marker. Folders
  // carry their sizes, so the marker is never needed; it is there for
  // tests that check a decoder ignores what follows the last symbol.
  bool endMarker = false;
};

struct LzmaEncoded {
  std::vector<uint8_t> data;          // the coded bytes
  std::array<uint8_t, 5> properties;  // (pb * 5 + lp) * 9 + lc, then the dictionary size LE
};

// Encodes input with the given options. Throws std::runtime_error when
// liblzma refuses the options or fails.
LzmaEncoded LzmaEncode(const uint8_t* input, size_t size, const LzmaEncoderOptions& options = {});
LzmaEncoded LzmaEncode(const std::vector<uint8_t>& input, const LzmaEncoderOptions& options = {});

// The five property bytes for the given parameters.
std::array<uint8_t, 5> LzmaPropertyBytes(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize);
