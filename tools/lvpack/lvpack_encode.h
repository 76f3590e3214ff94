// Parallel LZMA encoding of the packer's streams.
//
// Each folder's streams (one for an LZMA folder; main, call and jump for a
// BCJ2 folder) are independent LZMA runs, so lvpack codes them side by
// side: the jobs start largest first on a pool of threads, as many at once
// as the thread count and the memory limit for liblzma allow (a job with
// repeats adds the light thread of LzmaEncodeWithRepeats; a job that
// LzmaParse parses runs on as many threads as the pool has). Each job's
// bytes depend only on its input and options, so the thread count never
// changes the output. Progress is reported in input bytes as they are
// coded.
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
  std::vector<LzmaRepeat> repeats;  // ranges that repeat earlier bytes
  uint32_t searchDictionary = 0;    // how far the match finder looks in the rest (0: the dictionary)
  std::optional<LzmaParseOptions> parse;  // LzmaParse chooses the symbols, on the pool's thread count
  LzmaEncoded result;  // filled by RunLzmaJobs
};

// Codes every job. Throws PackError when liblzma fails; the other jobs
// are finished or abandoned first.
void RunLzmaJobs(std::vector<LzmaJob>& jobs, unsigned threads, uint64_t memoryLimit, ProgressBar& progress);

// Runs body(0) to body(n - 1) on up to threads threads. The first
// exception a body throws is rethrown once all threads have stopped; the
// indices not yet started are skipped.
void ParallelFor(size_t n, unsigned threads, const std::function<void(size_t)>& body);

}  // namespace lvpack
