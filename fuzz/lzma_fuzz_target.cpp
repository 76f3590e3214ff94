// The LZMA decoder: five property bytes, an output size and a coded
// stream, decoded by one LzmaDecoder into a bounded sink.
//
// Input layout: a mode byte; then
//   mode even (raw):  5 property bytes, 3 bytes of output size (at most
//                     1 MiB; with mode bits 1 and 2 set, within 1 KiB of
//                     the window's limit for a dictionary below 64 KiB),
//                     1 byte of read-chunk size, the coded stream;
//   mode odd (round trip): 1 parameter byte (lc, lp, pb), 1 dictionary
//                     byte, the plain data, which the host encoder codes.
// Rules:
// - a raw decode that succeeds wrote its output a window's reserve at a
//   time (no more Writes than two a reserve, and none for size 0),
//   between the size asked for and 272 bytes more (a last match is copied
//   whole);
// - the same run pulled in pieces of the read-chunk size (1 MiB for chunk
//   0) succeeds or fails alike and gives the same bytes;
// - where the reference decoder (liblzma's raw LZMA1 decoder, fed the same
//   stream padded with zeros, as the stub's range decoder reads past the
//   end) also produces the size asked for, both agree byte for byte, and
//   the stub does not refuse it unless one of its own limits does;
// - a round trip gives back the data exactly, twice on one decoder object
//   (nothing of the first run survives into the second).
#include <lzma.h>
#include <string.h>

#include <vector>

#include "codecs/lzma_decoder.h"
#include "decoder/pack_stream_readers.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tools/encode/liblzma_encoder.h"

namespace {

const uint32_t MaxOutput = 1u << 20;

// liblzma's decoding of the first size bytes; false when it stops first.
// consumed gets the coded bytes it took, the padding included.
bool ReferenceDecode(const uint8_t props[5], const std::vector<uint8_t>& coded, uint32_t size,
                     std::vector<uint8_t>& out, uint64_t& consumed) {
  consumed = 0;
  uint32_t d = props[0];
  lzma_options_lzma options;
  memset(&options, 0, sizeof options);
  options.lc = d % 9;
  options.lp = (d / 9) % 5;
  options.pb = d / 45;
  options.dict_size = props[1] | (props[2] << 8) | (props[3] << 16) | ((uint32_t)props[4] << 24);
  if (options.lc + options.lp > 4 || options.pb > 4) return false;
  // Distances reach back no farther than the bytes produced, so a
  // dictionary cut to the output size accepts the same ones without
  // allocating a huge one. (The raw runs keep dictionaries a multiple of
  // 16, which the reference rounds up to.)
  uint32_t enough = size + LzmaMatchMaxLen;
  if (options.dict_size > enough) options.dict_size = enough;
  if (options.dict_size < LZMA_DICT_SIZE_MIN) options.dict_size = LZMA_DICT_SIZE_MIN;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
  std::vector<uint8_t> padded(coded);
  padded.resize(coded.size() + 2 * (size_t)size + 64, 0);
  out.assign(size, 0);
  stream.next_in = padded.data();
  stream.avail_in = padded.size();
  stream.next_out = out.data();
  stream.avail_out = size;
  lzma_ret ret = LZMA_OK;
  while (stream.avail_out && ret == LZMA_OK) ret = lzma_code(&stream, LZMA_RUN);
  bool full = stream.avail_out == 0;
  consumed = stream.total_in;
  lzma_end(&stream);
  return full;
}

struct RawRun {
  uint8_t props[5];
  uint32_t size;
  uint32_t chunk;
  const std::vector<uint8_t>* coded;
  FuzzSink* sink;

  void operator()() {
    LzmaDecoder decoder;
    MemoryInStream propStream(props, 5);
    decoder.SetDecoderProperties(&propStream);
    FuzzSequentialStream in(coded->data(), coded->size(), chunk);
    decoder.Code(&in, sink, nullptr, &size);
  }
};

struct PulledRun {
  uint8_t props[5];
  uint32_t size;
  uint32_t piece;
  const std::vector<uint8_t>* coded;
  std::vector<uint8_t>* out;

  void operator()() {
    LzmaDecoder decoder;
    MemoryInStream propStream(props, 5);
    decoder.SetDecoderProperties(&propStream);
    FuzzSequentialStream in(coded->data(), coded->size());
    decoder.StartRun(&in, nullptr, &size);
    std::vector<uint8_t> buf(piece);
    while (uint32_t n = decoder.ReadOutput(buf.data(), piece)) out->insert(out->end(), buf.begin(), buf.begin() + n);
    decoder.FinishRun();
  }
};

struct RoundTripRun {
  const LzmaEncoded* encoded;
  uint32_t size;
  FuzzSink* first;
  FuzzSink* second;

  void operator()() {
    LzmaDecoder decoder;
    MemoryInStream propStream(encoded->properties.data(), 5);
    decoder.SetDecoderProperties(&propStream);
    FuzzSequentialStream in1(encoded->data.data(), encoded->data.size());
    decoder.Code(&in1, first, nullptr, &size);
    FuzzSequentialStream in2(encoded->data.data(), encoded->data.size(), 4096);
    decoder.Code(&in2, second, nullptr, &size);
  }
};

// The end of the window's first lap for a dictionary size.
uint64_t PosLimit(uint32_t dictionary) {
  return (uint64_t)(dictionary > LzmaMinDictionarySize ? dictionary : LzmaMinDictionarySize) + LzmaWindowReserve;
}

// edge: the output size is put next to the end of the window's first lap
// (a small dictionary, a size within 1 KiB of it either side), where the
// window goes round and the spare tail behind the limit matters.
FuzzOutcome RunRaw(FuzzReader& reader, bool edge) {
  RawRun run;
  for (uint8_t& p : run.props) p = reader.Byte();
  run.props[1] &= 0xF0;
  uint32_t sizeField = reader.Byte() | (reader.Byte() << 8) | (reader.Byte() << 16);
  uint32_t dictionary = run.props[1] | (run.props[2] << 8) | (run.props[3] << 16) | ((uint32_t)run.props[4] << 24);
  if (edge) {
    dictionary &= 0xFFFF;
    run.props[3] = run.props[4] = 0;
    run.size = (uint32_t)PosLimit(dictionary) - 1024 + sizeField % 2048;
  } else {
    run.size = sizeField % (MaxOutput + 1);
  }
  uint8_t chunkByte = reader.Byte();
  run.chunk = chunkByte ? chunkByte : 0xFFFFFFFFu;
  std::vector<uint8_t> coded = reader.Rest();
  run.coded = &coded;
  FuzzSink sink(run.size + LzmaMatchMaxLen);
  run.sink = &sink;
  FuzzOutcome outcome = RunGuarded(run);

  std::vector<uint8_t> reference;
  uint64_t consumed = 0;
  bool referenceFull = ReferenceDecode(run.props, coded, run.size, reference, consumed);
  PulledRun pulled;
  memcpy(pulled.props, run.props, 5);
  pulled.size = run.size;
  pulled.piece = chunkByte ? chunkByte : 0x100000;
  pulled.coded = &coded;
  std::vector<uint8_t> pulledBytes;
  pulledBytes.reserve(run.size + LzmaMatchMaxLen);
  pulled.out = &pulledBytes;
  FUZZ_RULE(RunGuarded(pulled) == outcome, "a pulled run and a pushed one end differently");
  if (outcome == FuzzOutcome::Rejected) {
    // Beyond the reference's own checks the stub refuses only what its
    // limits refuse: a dictionary above 256 MiB, pb above 4, and input
    // read far past its end (which the padded reference does not see).
    bool withinLimits = dictionary <= LzmaMaxDictionarySize && run.props[0] < 225 &&
                        consumed + 16 < coded.size() + LzmaMaxBytesAfterEnd;
    FUZZ_RULE(!(referenceFull && withinLimits), "the decoder refused a stream the reference decodes");
    return outcome;
  }

  FUZZ_RULE(pulledBytes == sink.bytes, "a pulled run gave other bytes than a pushed one");
  FUZZ_RULE(sink.bytes.size() >= run.size, "the decoder wrote less than the size asked for");
  FUZZ_RULE(sink.bytes.size() <= run.size + LzmaMatchMaxLen - 1, "the decoder overshot by more than one match");
  FUZZ_RULE(sink.writes <= 2 * (run.size / LzmaWindowReserve) + (run.size ? 1u : 0u),
            "the decoder writes its output a window's reserve at a time");
  if (referenceFull)
    FUZZ_RULE(run.size == 0 || memcmp(reference.data(), sink.bytes.data(), run.size) == 0,
              "the decoder disagrees with the reference decoder");
  return outcome;
}

void RunRoundTrip(FuzzReader& reader) {
  uint8_t parameters = reader.Byte();
  uint8_t dictionaryByte = reader.Byte();
  std::vector<uint8_t> plain = reader.Rest();
  if (plain.size() > 65536) plain.resize(65536);
  LzmaEncoderOptions options;
  options.preset = 0;
  options.lc = parameters % 5;  // lc + lp <= 4
  options.lp = (parameters / 5) % (5 - *options.lc);
  options.pb = (parameters / 25) % 5;
  options.dictionarySize = 4096u << (dictionaryByte % 9);  // 4 KiB to 1 MiB
  LzmaEncoded encoded = LzmaEncode(plain, options);
  RoundTripRun run;
  run.encoded = &encoded;
  run.size = (uint32_t)plain.size();
  FuzzSink first(plain.size() + LzmaMatchMaxLen);
  FuzzSink second(plain.size() + LzmaMatchMaxLen);
  run.first = &first;
  run.second = &second;
  FUZZ_RULE(RunGuarded(run) == FuzzOutcome::Accepted, "the decoder refused what the encoder made");
  first.bytes.resize(plain.size());
  second.bytes.resize(plain.size());
  FUZZ_RULE(first.bytes == plain, "a round trip changed the data");
  FUZZ_RULE(second.bytes == plain, "a second run on the same decoder changed the data");
}

}  // namespace

FuzzOutcome FuzzLzma(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  uint8_t mode = reader.Byte();
  if (mode & 1) {
    RunRoundTrip(reader);
    return FuzzOutcome::Accepted;
  }
  return RunRaw(reader, (mode & 6) == 6);
}
