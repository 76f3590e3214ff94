// The host's LZMA encoding: the entry point of the coding room.
//
// The call chain: lvpack's coding jobs (tools/lvpack/lvpack_encode.h) call
// LzmaEncodeWithRepeats, which codes the bytes between the repeats with
// liblzma (LzmaEncode, liblzma_encoder.h) or with the parser of our own
// (LzmaParse, lzma_parse.h). liblzma's stream is read back as symbols
// (LzmaReadSymbols), the parser's symbols come directly; either way the
// symbol writer (LzmaSymbolWriter, lzma_symbols.h) codes them, with the
// repeats in between as plain matches, by walking the LZMA model
// (lzma_model_walk.h over codecs/lzma_model.h, which the stub's decoder
// shares) with the binary range encoder (binary_range_coder.h). BCJ2
// (bcj2_encoder.h) first splits x86 code into the streams that are then
// coded so; the archive writer (tools/writer/archive_writer.h) stores what
// comes out.
//
// A folder often holds files whose bytes repeat an earlier file's. Coding
// such a repeat takes the match finder as long as coding new text would
// take, yet all it finds is the one long match the packer knew of before.
// LzmaEncodeWithRepeats therefore lets liblzma (or LzmaParse) code only
// the other bytes, reads its choices back as symbols and codes them
// again, in their place in the whole data, with the repeats in between as
// plain matches. The result is one ordinary LZMA stream of the whole data.
//
// Host code: the C++ standard library is used freely, and failures throw
// std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/encode/liblzma_encoder.h"
#include "tools/encode/lzma_symbols.h"

struct LzmaParseOptions;

// A range of the data that repeats earlier bytes: data[offset, offset +
// length) equals data[source, source + length), source < offset.
struct LzmaRepeat {
  size_t offset;
  size_t length;
  size_t source;
};

// The LZMA stream of data with the given options, liblzma coding all
// bytes but the repeats (sorted, not overlapping, each at most the
// dictionary back), with its match finder looking searchDictionary bytes
// back in them (0: the dictionary). A match found there that the repeats
// in between put out of the dictionary's reach is taken from a copy of
// its source that is in reach, or else coded as literals. liblzma's
// symbols are read and coded again on a second thread while it codes, so
// that the whole takes little longer than liblzma alone. Given parse,
// LzmaParse (lzma_parse.h) chooses the symbols of those bytes instead of
// liblzma, with its parts, search and threads, and with the reach,
// literal and position bits and nice length (unset: the longest) of
// options and searchDictionary; the stream does not depend on its thread
// count. The stream is checked by decoding it with liblzma before it is
// returned.
// Throws std::runtime_error as LzmaEncode does.
LzmaEncoded LzmaEncodeWithRepeats(const uint8_t* data, size_t size, const std::vector<LzmaRepeat>& repeats,
                                  const LzmaEncoderOptions& options, uint32_t searchDictionary = 0,
                                  const LzmaProgress& progress = {}, const LzmaParseOptions* parse = nullptr);
// The memory LzmaEncodeWithRepeats needs for size bytes beside the data:
// liblzma's encoder for its search, or the parser, and the output, and
// with repeats the other bytes gathered apart.
uint64_t LzmaEncodeWithRepeatsMemory(size_t size, bool withRepeats, const LzmaEncoderOptions& options,
                                     uint32_t searchDictionary, const LzmaParseOptions* parse = nullptr);
