// Parallel LZMA encoding of the packer's folders, in bounded memory.
//
// Each folder's streams (one for an LZMA folder; main, call and jump for a
// BCJ2 folder) are independent LZMA runs, so lvpack codes them side by
// side on a pool of threads (a job with repeats adds the light thread of
// LzmaEncodeWithRepeats; a job that LzmaParse parses runs on as many
// threads as the pool has). Folders are read when their turn comes and
// written as soon as they and those before them are coded, so what is
// held at once is the work in flight, which the memory limit bounds, not
// the input. Each job's bytes depend only on its input and options, so
// neither the thread count nor the limit changes the output. Progress is
// reported in input bytes as they are coded.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "tools/encode/liblzma_encoder.h"
#include "tools/encode/lzma_encode.h"
#include "tools/encode/lzma_parse.h"
#include "tools/lvpack/lvpack_progress.h"

namespace lvpack {

struct LzmaJob {
  const uint8_t* data = nullptr;  // not owned; must outlive RunLzmaJobs
  size_t size = 0;
  LzmaEncoderOptions options;
  std::vector<LzmaRepeat> repeats;        // ranges that repeat earlier bytes
  uint32_t searchDictionary = 0;          // how far the match finder looks in the rest (0: the dictionary)
  std::optional<LzmaParseOptions> parse;  // LzmaParse chooses the symbols, on the pool's thread count
  // A job without data: liblzma codes size bytes as pieces gives them, and
  // the coded bytes go to coded as they come (LzmaEncodePieces), so that
  // neither is held; result then holds the properties, codedSize the
  // stream's length. No repeats, no parse.
  LzmaPieces pieces;
  LzmaCodedSink coded;
  uint64_t codedSize = 0;
  LzmaEncoded result;  // filled by RunPipeline
};

// The work of one slot of a pipeline: its coding jobs (the caller owns
// them) and the memory the slot holds until they are done (their inputs).
struct PipelineWork {
  std::vector<LzmaJob*> jobs;
  uint64_t held = 0;
};

// The steps of a pipeline over slots 0 to count - 1 (folders, in the order
// they are written). estimate(s) bounds what slot s holds at once while it
// is read, prepared and coded (its data, twice while it is read, and its
// jobs' memory); load(s) reads and prepares it and hands over its jobs;
// finish(s) runs once they are all coded and lets the inputs go; write(s)
// puts the slot out (its jobs' coded bytes), one slot at a time and in
// slot order.
struct PipelineSteps {
  size_t count = 0;
  std::function<uint64_t(size_t)> estimate;
  std::function<PipelineWork(size_t)> load;
  std::function<void(size_t)> finish;
  std::function<void(size_t)> write;
};

// What a job holds while it runs: its coder's memory and its coded bytes,
// which can be as many as its input's (noise) while the coder's buffer
// grows; for a job without data, its coder and buffers.
uint64_t JobMemory(const LzmaJob& job, unsigned threads);

// Runs the pipeline on up to threads threads. A slot is taken when its
// estimate fits within memoryLimit beside the slots in flight (loaded and
// not yet written), or when none is: a slot larger than the limit runs
// alone. Once loaded, the slot counts what its inputs and jobs need
// (JobMemory) instead of the estimate, and its jobs start as threads come
// free, in slot order and within a slot largest first (one after another,
// in what the largest needs, when together they would need more than the
// limit); coded bytes count until written. So work waits and fewer threads run at once, and the
// bytes each job makes never change. The first exception of a step or
// job is rethrown once every thread has stopped.
void RunPipeline(const PipelineSteps& steps, unsigned threads, uint64_t memoryLimit, ProgressBar& progress);

// Runs body(0) to body(n - 1) on up to threads threads. The first
// exception a body throws is rethrown once all threads have stopped; the
// indices not yet started are skipped.
void ParallelFor(size_t n, unsigned threads, const std::function<void(size_t)>& body);

}  // namespace lvpack
