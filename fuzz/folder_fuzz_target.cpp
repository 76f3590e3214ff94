// The folder decoder over folder records: coder graphs, bindings, chain
// reuse, pack-stream readers and both codecs together.
//
// Input layout: a mode byte; then
//   mode even (raw): two folders A and B, each a 16-bit-length piece
//       holding the folder record as the header stores it, followed by one
//       3-byte unpack size per coder output (at most 1 MiB each), one
//       16-bit pack size per pack stream and the 3-byte image position of
//       the first pack stream; the rest is the image that both folders'
//       pack streams lie in.
//   mode odd (round trip): a kind byte (LZMA or BCJ2 folder) and plain
//       data, which the host encoders make into a folder.
// Rules:
// - a decode that succeeds wrote no more than its output can hold (the
//   final output's unpack size, plus one last LZMA match when the final
//   coder is LZMA);
// - folder B decoded on the decoder that has just decoded A (so that its
//   chain may be reused) gives the same outcome and bytes as B decoded on
//   a fresh decoder, whenever every LZMA coder of B brings its own
//   properties (without them a reused chain keeps A's on purpose);
// - a round trip gives back the data exactly.
#include <string.h>

#include <vector>

#include "archive/archive_input.h"
#include "codecs/lzma_decoder.h"
#include "common/failure.h"
#include "decoder/folder.h"
#include "decoder/folder_decoder.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"
#include "tests/support/reader_folder.h"
#include "tools/writer/archive_writer.h"
#include "tools/writer/bcj2_folder.h"

namespace {

const uint32_t MaxUnpackSize = 1u << 20;

struct FolderInput {
  std::vector<uint8_t> record;
  std::vector<uint8_t> sizeBytes;  // what follows the record in its piece
};

// Splits a piece into the record and the sizes behind it; the parser tells
// where the record ends.
struct ParsedFolder {
  Folder folder;
  Vector<uint32_t> packSizes;
  uint32_t startPosition = 0;
};

void ParseFolderPiece(const std::vector<uint8_t>& piece, ParsedFolder& out) {
  ArchiveInput input;
  input.PushReader(piece.data(), (uint32_t)piece.size());
  input.ParseFolder(out.folder);
  uint32_t outputs = 0;
  for (uint32_t c = 0; c < out.folder.coders.Size(); c++) outputs += (uint32_t)out.folder.coders[c].numOutStreams;
  for (uint32_t o = 0; o < outputs; o++) {
    uint32_t size = input.ReadByte();
    size |= (uint32_t)input.ReadByte() << 8;
    size |= (uint32_t)input.ReadByte() << 16;
    out.folder.unpackSizes.Add(size % (MaxUnpackSize + 1));
  }
  for (uint32_t k = 0; k < out.folder.packedStreams.Size(); k++) {
    uint32_t size = input.ReadByte();
    size |= (uint32_t)input.ReadByte() << 8;
    out.packSizes.Add(size);
  }
  out.startPosition = input.ReadByte();
  out.startPosition |= (uint32_t)input.ReadByte() << 8;
  out.startPosition |= (uint32_t)input.ReadByte() << 16;
  input.PopReader();
}

bool FinalCoderIsLzma(const Folder& folder) {
  // The final output belongs to the coder whose outputs hold the last
  // unbound one.
  uint32_t total = 0;
  for (uint32_t c = 0; c < folder.coders.Size(); c++) total += (uint32_t)folder.coders[c].numOutStreams;
  for (int32_t o = (int32_t)total - 1; o >= 0; o--) {
    if (folder.BindPairForOutStream(o) >= 0) continue;
    uint32_t n = (uint32_t)o;
    for (uint32_t c = 0; c < folder.coders.Size(); c++) {
      uint32_t k = (uint32_t)folder.coders[c].numOutStreams;
      if (n < k) return folder.coders[c].IsSimpleCoder();
      n -= k;
    }
  }
  return false;
}

bool EveryLzmaCoderHasProperties(const Folder& folder) {
  for (uint32_t c = 0; c < folder.coders.Size(); c++)
    if (folder.coders[c].IsSimpleCoder() && folder.coders[c].properties.Size() == 0) return false;
  return true;
}

// Sinks that stay valid across a guarded run; sized for the most any
// folder here can write.
struct Sinks {
  explicit Sinks(size_t bound) : a(bound), b(bound) {}
  FuzzSink a;
  FuzzSink b;
};

struct PairRun {
  const std::vector<uint8_t>* pieceA;
  const std::vector<uint8_t>* pieceB;  // null: decode A alone
  const std::vector<uint8_t>* image;
  Sinks* sinks;
  bool firstDone = false;
  bool aFinalLzma = false;
  uint32_t unpackA = 0;
  bool bHasProperties = false;

  void operator()() {
    ParsedFolder a;
    ParseFolderPiece(*pieceA, a);
    aFinalLzma = FinalCoderIsLzma(a.folder);
    unpackA = a.folder.UnpackSize();
    FuzzImageStream stream(image->data(), image->size());
    FolderDecoder decoder;
    decoder.Decode(&stream, a.startPosition, a.packSizes.Data(), a.folder, &sinks->a);
    firstDone = true;
    if (!pieceB) return;
    ParsedFolder b;
    ParseFolderPiece(*pieceB, b);
    bHasProperties = EveryLzmaCoderHasProperties(b.folder);
    decoder.Decode(&stream, b.startPosition, b.packSizes.Data(), b.folder, &sinks->b);
  }
};

void CheckOutputSize(const PairRun& run) {
  if (run.aFinalLzma)
    FUZZ_RULE(
        run.sinks->a.bytes.size() >= run.unpackA && run.sinks->a.bytes.size() < (size_t)run.unpackA + LzmaMatchMaxLen,
        "an LZMA final coder wrote other than its unpack size and one last match");
}

FuzzOutcome RunRaw(FuzzReader& reader) {
  std::vector<uint8_t> pieceA = reader.Piece();
  std::vector<uint8_t> pieceB = reader.Piece();
  std::vector<uint8_t> image = reader.Rest();
  // A folder's output is bounded by its coders: LZMA by the size asked
  // for, BCJ2 by five times its main stream, which is itself bounded.
  const size_t bound = 5 * (size_t)(MaxUnpackSize + LzmaMatchMaxLen) + 16;

  Sinks both(bound);
  PairRun pair{&pieceA, &pieceB, &image, &both};
  FuzzOutcome outcome = RunGuarded(pair);
  if (pair.firstDone) CheckOutputSize(pair);
  if (!pair.firstDone) return outcome;

  Sinks alone(bound);
  PairRun single{&pieceB, nullptr, &image, &alone};
  FuzzOutcome aloneOutcome = RunGuarded(single);
  if (aloneOutcome == FuzzOutcome::Accepted) CheckOutputSize(single);
  if (pair.bHasProperties) {
    FUZZ_RULE(outcome == aloneOutcome, "a reused chain changed whether a folder decodes");
    if (outcome == FuzzOutcome::Accepted)
      FUZZ_RULE(both.b.bytes == alone.a.bytes, "a reused chain changed a folder's output");
  }
  return outcome;
}

// A Folder of the reader's structures from a folder the writer made.
void ToFolder(const RawFolder& raw, Folder& folder, Vector<uint32_t>& packSizes) {
  foldertest::ToReaderFolder(raw, folder);
  for (const auto& p : raw.packStreams) packSizes.Add((uint32_t)p.size());
}

struct RoundTripRun {
  const RawFolder* raw;
  const std::vector<uint8_t>* image;
  FuzzSink* sink;
  void operator()() {
    Folder folder;
    Vector<uint32_t> packSizes;
    ToFolder(*raw, folder, packSizes);
    FuzzImageStream stream(image->data(), image->size());
    FolderDecoder decoder;
    decoder.Decode(&stream, 0, packSizes.Data(), folder, sink);
  }
};

void RunRoundTrip(FuzzReader& reader) {
  uint8_t kind = reader.Byte();
  std::vector<uint8_t> plain = reader.Rest();
  if (plain.size() > 65536) plain.resize(65536);
  LzmaEncoderOptions options;
  options.preset = 0;
  options.dictionarySize = 1u << 16;
  RawFolder raw = (kind & 1) ? Bcj2Folder(plain, options) : LzmaFolder(plain, options);
  std::vector<uint8_t> image;
  for (const auto& p : raw.packStreams) image.insert(image.end(), p.begin(), p.end());
  FuzzSink sink(plain.size() + LzmaMatchMaxLen);
  RoundTripRun run{&raw, &image, &sink};
  FUZZ_RULE(RunGuarded(run) == FuzzOutcome::Accepted, "the decoder refused a folder the writer made");
  sink.bytes.resize(std::min(sink.bytes.size(), plain.size()));
  FUZZ_RULE(sink.bytes == plain, "a round trip changed the data");
}

}  // namespace

FuzzOutcome FuzzFolder(const uint8_t* data, size_t size) {
  FuzzReader reader(data, size);
  uint8_t mode = reader.Byte();
  if (mode & 1) {
    RunRoundTrip(reader);
    return FuzzOutcome::Accepted;
  }
  return RunRaw(reader);
}
