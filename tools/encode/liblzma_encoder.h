// Raw LZMA encoding for the host tools and the tests.
//
// The archive writer, the packer, the decoder tests and the benchmarks all
// need LZMA data as it stands in a folder: the bare coded bytes (no
// container, no size field) and the five property bytes of the coder
// record. liblzma's raw encoder does the work; this wrapper chooses its
// options, builds the property bytes and reports progress for long runs.
// The packer's job pool (tools/lvpack/lvpack_encode.h) runs it on threads;
// one call is one thread.
//
// Host code: the C++ standard library is used freely, and a failure of the
// encoder throws std::runtime_error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// How the encoder finds matches (liblzma's match finders): binary trees
// find the most, hash chains are faster and find fewer.
enum class LzmaMatchFinder { HashChain4, BinaryTree4 };

struct LzmaEncoderOptions {
  uint32_t preset = 6;                     // 0 to 9, as for the xz tool
  bool extreme = false;                    // the preset's slower "extreme" variant
  std::optional<uint32_t> dictionarySize;  // overrides the preset's
  std::optional<uint32_t> lc;              // literal context bits, 0 to 8 (lc + lp <= 4)
  std::optional<uint32_t> lp;              // literal position bits, 0 to 4
  std::optional<uint32_t> pb;              // position bits, 0 to 4
  // Match search; unset: the preset's. The nice length (2 to 273) is the
  // match length at which the encoder stops looking for a longer one; the
  // depth bounds the candidates tried per position (0: liblzma's choice).
  std::optional<uint32_t> niceLength;
  std::optional<LzmaMatchFinder> matchFinder;
  std::optional<uint32_t> depth;
  // Whether the coded data ends with an end-of-payload marker. Folders
  // carry their sizes, so the marker is never needed; it is there for
  // tests that check a decoder ignores what follows the last symbol.
  bool endMarker = false;
};

struct LzmaEncoded {
  std::vector<uint8_t> data;            // the coded bytes
  std::array<uint8_t, 5> properties{};  // (pb * 5 + lp) * 9 + lc, then the dictionary size LE
};

// Called now and then with the input bytes coded since the last call.
using LzmaProgress = std::function<void(uint64_t inputBytes)>;
// Called with each stretch of coded bytes as the encoder puts it out.
using LzmaCodedSink = std::function<void(const uint8_t* bytes, size_t count)>;

// Encodes input with the given options. Throws std::runtime_error when
// liblzma refuses the options or fails. The bytes depend on the input and
// the options only, never on how progress is reported; coded, when given,
// sees them as they come, and the result still holds them all.
LzmaEncoded LzmaEncode(const uint8_t* input, size_t size, const LzmaEncoderOptions& options = {},
                       const LzmaProgress& progress = {}, const LzmaCodedSink& coded = {});
LzmaEncoded LzmaEncode(const std::vector<uint8_t>& input, const LzmaEncoderOptions& options = {});

// A stream whose bytes come piece by piece: pieces(feed) calls feed with
// each piece in order.
using LzmaPieces = std::function<void(const LzmaCodedSink& feed)>;
struct LzmaStreamed {
  std::array<uint8_t, 5> properties{};
  uint64_t codedSize = 0;
};
// The bytes pieces gives, coded with the options; the coded bytes go to
// coded in stretches of at most LzmaPiecesBuffer as they come, and are not
// kept. For the same bytes and options the stream is LzmaEncode's, however
// the pieces fall. Throws std::runtime_error as LzmaEncode does, and lets
// what pieces and coded throw pass.
const size_t LzmaPiecesBuffer = size_t(1) << 20;
LzmaStreamed LzmaEncodePieces(const LzmaPieces& pieces, const LzmaEncoderOptions& options,
                              const LzmaProgress& progress, const LzmaCodedSink& coded);
// Its memory: the encoder's and the output buffer.
uint64_t LzmaEncodePiecesMemory(const LzmaEncoderOptions& options);

// Whether liblzma's raw decoder, given coded's properties, decodes its
// bytes to exactly data[0, size).
bool LzmaDecodesTo(const LzmaEncoded& coded, const uint8_t* data, size_t size);

// liblzma's memory for one encoder with these options (bytes).
uint64_t LzmaEncoderMemory(const LzmaEncoderOptions& options);

// The five property bytes for the given parameters, and back.
std::array<uint8_t, 5> LzmaPropertyBytes(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dictionarySize);
struct LzmaParameters {
  uint32_t lc, lp, pb, dictionarySize;
};
LzmaParameters LzmaParametersOf(const std::array<uint8_t, 5>& properties);
// The parameters LzmaEncode codes with for these options.
LzmaParameters LzmaParametersFor(const LzmaEncoderOptions& options);
