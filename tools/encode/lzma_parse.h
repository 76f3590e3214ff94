// A parser of our own for LZMA data: it chooses the symbols of a whole
// buffer (literals, matches and rep matches) on several threads, for
// LzmaSymbolWriter to code into one stream.
//
// liblzma's match finder is a tree that every byte updates, so it codes
// one stream on one thread. This parser finds matches in structures that
// are built once over the whole buffer and only read afterwards: a suffix
// array (libdivsufsort) with the common prefix lengths of its neighbours,
// for long matches from far back, and hash chains within 64 KiB with a
// look at the last bytes, for the nearest ones. The buffer is cut into
// parts that are parsed side by side, each with a price-driven search
// over the paths a stretch of symbols can take. A part's model is first warmed
// on the bytes before it, so that its prices are close to those the one
// stream has there; a part only chooses symbols, and the writer codes
// them all with one model. The parts depend on the data alone, so the
// thread count never changes the symbols.
//
// Host code: the C++ standard library is used freely, and failures throw
// std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "codecs/lzma_model.h"
#include "tools/encode/lzma_symbols.h"

struct LzmaParseOptions {
  uint32_t lc = 3, lp = 0, pb = 2;        // the stream's literal and position bits
  uint32_t reach = 1u << 23;              // the farthest back a match may copy from
  uint32_t niceLength = LzmaMatchMaxLen;  // a match this long is taken without looking further
  // The buffer is cut into parts of equal size, parsed side by side:
  // about parts of them where each keeps at least minPartSize bytes, and
  // none larger than partSize (LzmaParsePartSize). The cut depends on the
  // buffer's size alone, so that small buffers keep all threads busy too.
  // Parts differ in their cost by up to three times, and the last ones
  // taken decide when the parse ends: with many short parts the threads
  // finish close together.
  size_t partSize = size_t(8) << 20;
  size_t minPartSize = size_t(1) << 20;
  uint32_t parts = 120;
  // The bytes parsed before a part to warm its model; at most a quarter
  // of a part.
  size_t warmUp = size_t(128) << 10;
  unsigned threads = 1;
  // How hard the match search looks: the earlier places of the same four
  // bytes tried (up to 64), and on each side in the suffix array the
  // nearer places taken (up to 32) and the neighbours walked for them.
  uint32_t chainDepth = 16;
  uint32_t arrayCandidates = 8;
  uint32_t arraySteps = 512;
};

// The largest buffer LzmaParse takes: the suffix array's indices are
// signed 32-bit.
const size_t LzmaParseMaxSize = 0x7FFFFFFF;

// Calls sink(const LzmaSymbol&, size_t position) for the symbols that make
// data[0, size), in order and one call at a time (from the parsing
// threads), and progress(bytes) as parts are done. An exception from sink
// or progress stops the parse and is rethrown.
void LzmaParse(const uint8_t* data, size_t size, const LzmaParseOptions& options,
               const std::function<void(const LzmaSymbol&, size_t)>& sink,
               const std::function<void(uint64_t)>& progress = {});

// The size of the parts LzmaParse cuts size bytes into (the last may be
// shorter).
size_t LzmaParsePartSize(size_t size, const LzmaParseOptions& options);

// The memory LzmaParse needs for size bytes beside the data.
uint64_t LzmaParseMemory(size_t size, const LzmaParseOptions& options);
