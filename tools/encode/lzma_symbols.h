// LZMA data as symbols: literals and matches, read out of a coded stream
// and coded into a new one. LzmaEncodeWithRepeats (lzma_encode.h) reads
// liblzma's symbols back and codes them again around the repeats; the
// parser (lzma_parse.h) hands its symbols to the writer directly.
//
// Host code: the C++ standard library is used freely, and failures throw
// std::runtime_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "codecs/lzma_model.h"

// How a match's distance is coded: from one of the four recent distances
// (0 to 3), in full (LzmaFullDistance), or from the first recent distance
// that equals it and else in full (LzmaAnyRep).
const int LzmaFullDistance = -1;
const int LzmaAnyRep = 4;

// One LZMA symbol: a literal (distance 0, length 1), or length bytes
// copied from distance bytes back (distance 1 is the byte before), with
// the distance coded as rep says. liblzma sometimes codes in full a
// distance it could take from a recent one, and the recent distances it
// keeps that way pay off later; a writer that follows its choices codes
// its symbols into the stream it wrote.
struct LzmaSymbol {
  uint32_t distance;
  uint32_t length;
  int rep = LzmaAnyRep;
};

// Codes data as symbols chosen by the caller, with the model the stub's
// decoder keeps: the rep distances, state and probabilities follow the
// symbols coded so far, so a match at a recent distance can be coded as
// a rep match and a one-byte match at the last distance as a short rep.
class LzmaSymbolWriter {
 public:
  LzmaSymbolWriter(const uint8_t* data, size_t size, uint32_t lc, uint32_t lp, uint32_t pb);
  ~LzmaSymbolWriter();

  // Codes the byte at Position() as a literal.
  void Literal();
  // Codes length bytes (1 to LzmaMatchMaxLen, within the data) as a copy from
  // distance bytes back (1 to Position()); the bytes must be equal. The
  // distance is coded as rep says where the recent distances allow it,
  // else from the first recent distance that equals it. A one-byte copy
  // from another distance than the last is coded as a literal, since LZMA
  // has no such symbol.
  void Match(uint32_t distance, uint32_t length, int rep = LzmaAnyRep);
  size_t Position() const { return pos; }
  // The coded bytes; every byte of the data must have been coded.
  std::vector<uint8_t> Finish();

 private:
  struct State;
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  std::unique_ptr<State> state;
};

// Reads the raw LZMA stream coded (no end marker, no preset dictionary)
// with these parameters back as the symbols that make data[0, size), each
// with the form its distance was coded in, and calls sink(const
// LzmaSymbol&, size_t position) for each. Throws when the stream is
// damaged or does not decode to data.
void LzmaReadSymbols(const uint8_t* coded, size_t codedSize, const uint8_t* data, size_t size, uint32_t lc, uint32_t lp,
                     uint32_t pb, const std::function<void(const LzmaSymbol&, size_t)>& sink);
// The same, with the coded bytes taken from more as they are needed: it
// gives the next stretch in [begin, end), or returns false at the end.
using LzmaCodedSource = std::function<bool(const uint8_t*& begin, const uint8_t*& end)>;
void LzmaReadSymbols(const LzmaCodedSource& more, const uint8_t* data, size_t size, uint32_t lc, uint32_t lp,
                     uint32_t pb, const std::function<void(const LzmaSymbol&, size_t)>& sink);
