// LZMA symbol coding: the writer and the reader are one walk of the LZMA
// model (Step() in lzma_model_walk.h) over a coder that encodes the bits it
// is given or decodes the stream's.
#include "tools/encode/lzma_symbols.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "tools/encode/binary_range_coder.h"
#include "tools/encode/lzma_model_walk.h"

using namespace lzma_model;

namespace {

class WriteCoder {
 public:
  explicit WriteCoder(std::vector<uint8_t>& out) : rc(out) {}
  uint32_t Bit(uint32_t& prob, uint32_t bit) {
    rc.Encode(prob, bit);
    return bit;
  }
  uint32_t Direct(uint32_t value, uint32_t bits) {
    rc.EncodeDirectBits(value, bits);
    return value & ((1u << bits) - 1);
  }
  void Finish() { rc.Finish(); }

 private:
  BinaryRangeEncoder rc;
};

// Reads the bytes of a coded stream for the range decoder, stretch by
// stretch; running out of them is damage.
struct CodedBytes {
  const LzmaCodedSource* more;
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  // Takes stretches until one holds a byte.
  void Ready() {
    while (p == end)
      if (!(*more)(p, end)) throw std::runtime_error("the LZMA stream ends early");
  }
  uint8_t operator()() {
    Ready();
    return *p++;
  }
};

// The coded bytes, once their first byte has been checked: an LZMA
// stream's range coder starts with a zero byte.
CodedBytes StartOfStream(CodedBytes bytes) {
  bytes.Ready();
  if (*bytes.p != 0) throw std::runtime_error("the LZMA stream does not start as one");
  return bytes;
}

class ReadCoder {
 public:
  explicit ReadCoder(const LzmaCodedSource& more) : rc(StartOfStream(CodedBytes{&more})) {}
  uint32_t Bit(uint32_t& prob, uint32_t) { return rc.Decode(prob); }
  uint32_t Direct(uint32_t, uint32_t bits) { return rc.DecodeDirectBits(bits); }

 private:
  BinaryRangeDecoder<CodedBytes> rc;
};

}  // namespace

struct LzmaSymbolWriter::State {
  State(uint32_t lc, uint32_t lp, uint32_t pb) : model(lc, lp, pb), coder(out) {}
  Model model;
  std::vector<uint8_t> out;
  WriteCoder coder;
};

LzmaSymbolWriter::LzmaSymbolWriter(const uint8_t* bytes, size_t count, uint32_t lc, uint32_t lp, uint32_t pb)
    : data(bytes), size(count), state(new State(lc, lp, pb)) {}

LzmaSymbolWriter::~LzmaSymbolWriter() = default;

void LzmaSymbolWriter::Literal() {
  if (pos >= size) throw std::runtime_error("LZMA symbol past the end of the data");
  uint32_t byte;
  Step(state->coder, state->model, data, pos, {0, 1}, &byte);
  pos++;
}

void LzmaSymbolWriter::Match(uint32_t distance, uint32_t length, int rep) {
  if (length == 1 && distance != state->model.reps[0]) return Literal();
  if (distance == 0 || distance > pos || length == 0 || length > LzmaMatchMaxLen || length > size - pos)
    throw std::runtime_error("LZMA match out of range");
  uint32_t byte;
  Step(state->coder, state->model, data, pos, {distance, length, rep}, &byte);
  pos += length;
}

std::vector<uint8_t> LzmaSymbolWriter::Finish() {
  if (pos != size) throw std::runtime_error("LZMA symbols do not cover the data");
  state->coder.Finish();
  return std::move(state->out);
}

void LzmaReadSymbols(const uint8_t* coded, size_t codedSize, const uint8_t* data, size_t size, uint32_t lc, uint32_t lp,
                     uint32_t pb, const std::function<void(const LzmaSymbol&, size_t)>& sink) {
  bool given = false;
  LzmaReadSymbols(
      [&](const uint8_t*& begin, const uint8_t*& end) {
        if (given) return false;
        given = true;
        begin = coded;
        end = coded + codedSize;
        return true;
      },
      data, size, lc, lp, pb, sink);
}

void LzmaReadSymbols(const LzmaCodedSource& more, const uint8_t* data, size_t size, uint32_t lc, uint32_t lp,
                     uint32_t pb, const std::function<void(const LzmaSymbol&, size_t)>& sink) {
  Model model(lc, lp, pb);
  ReadCoder coder(more);
  for (size_t pos = 0; pos < size;) {
    uint32_t byte = 0;
    LzmaSymbol s = Step(coder, model, data, pos, {0, 0}, &byte);
    bool good = s.distance == 0 ? s.length == 1 && byte == data[pos]
                                : s.distance <= pos && s.length <= size - pos &&
                                      std::memcmp(data + pos, data + pos - s.distance, s.length) == 0;
    // An overlapping copy repeats a shorter run; memcmp of the two ranges
    // compares exactly what the decoder's byte-by-byte copy produces.
    if (!good) throw std::runtime_error("the LZMA stream does not decode to its data");
    sink(s, pos);
    pos += s.length;
  }
}
