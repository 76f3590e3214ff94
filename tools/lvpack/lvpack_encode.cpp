// LZMA job pool over liblzma's raw encoder.
#include "tools/lvpack/lvpack_encode.h"

#include <lzma.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>

#include "tools/lvpack/lvpack_error.h"

namespace lvpack {

namespace {

// The same filter chain as LzmaEncode (raw LZMA1 without an end marker),
// so folders coded here and by the writer's own encoder agree; the match
// length is the one setting added.
void MakeFilters(const LzmaJob& job, lzma_options_lzma& opt, lzma_filter (&filters)[2]) {
  const LzmaEncoderOptions& options = job.options;
  uint32_t preset = options.preset | (options.extreme ? LZMA_PRESET_EXTREME : 0);
  if (options.preset > 9 || lzma_lzma_preset(&opt, preset)) throw PackError("LZMA preset refused");
  if (options.dictionarySize) opt.dict_size = *options.dictionarySize;
  if (options.lc) opt.lc = *options.lc;
  if (options.lp) opt.lp = *options.lp;
  if (options.pb) opt.pb = *options.pb;
  if (job.niceLength) opt.nice_len = *job.niceLength;
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  opt.ext_flags = 0;
  opt.ext_size_low = UINT32_MAX;
  opt.ext_size_high = UINT32_MAX;
  filters[0].options = &opt;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
}

LzmaEncoded Encode(const LzmaJob& job, ProgressBar& progress) {
  const uint8_t* input = job.data;
  size_t size = job.size;
  lzma_options_lzma opt;
  lzma_filter filters[2];
  MakeFilters(job, opt, filters);
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw PackError("the LZMA encoder could not be started (out of memory?)");

  LzmaEncoded result;
  result.properties = LzmaPropertyBytes(opt.lc, opt.lp, opt.pb, opt.dict_size);
  result.data.resize(size / 2 + 65536);
  strm.next_out = result.data.data();
  strm.avail_out = result.data.size();
  // Input goes in by slices so that progress moves while a long stream is
  // coded; the coded bytes do not depend on the slicing.
  const size_t slice = 1 << 20;
  size_t fed = 0;
  for (;;) {
    if (strm.avail_in == 0 && fed < size) {
      size_t n = std::min(slice, size - fed);
      strm.next_in = input + fed;
      strm.avail_in = n;
      fed += n;
    }
    size_t before = strm.avail_in;
    lzma_ret ret = lzma_code(&strm, fed == size ? LZMA_FINISH : LZMA_RUN);
    progress.Advance(before - strm.avail_in);
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      lzma_end(&strm);
      throw PackError("the LZMA encoder failed (code " + std::to_string(ret) + ")");
    }
    if (strm.avail_out == 0) {
      size_t done = result.data.size();
      result.data.resize(done * 2);
      strm.next_out = result.data.data() + done;
      strm.avail_out = result.data.size() - done;
    }
  }
  result.data.resize(strm.total_out);
  result.data.shrink_to_fit();
  lzma_end(&strm);
  return result;
}

}  // namespace

uint64_t LzmaEncoderMemory(const LzmaJob& job) {
  lzma_options_lzma opt;
  lzma_filter filters[2];
  MakeFilters(job, opt, filters);
  uint64_t usage = lzma_raw_encoder_memusage(filters);
  return usage == UINT64_MAX ? 0 : usage;
}

void RunLzmaJobs(std::vector<LzmaJob>& jobs, unsigned threads, uint64_t memoryLimit, ProgressBar& progress) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
  std::vector<uint64_t> need(jobs.size());
  for (size_t i = 0; i < jobs.size(); i++) need[i] = LzmaEncoderMemory(jobs[i]) + jobs[i].size / 2;

  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  uint64_t inUse = 0;
  unsigned running = 0;
  std::exception_ptr failure;

  auto worker = [&]() {
    for (;;) {
      size_t job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // A job starts when its memory fits beside the running ones, or
        // when nothing else runs (a job larger than the limit still runs).
        changed.wait(lock, [&] {
          return next == order.size() || failure || running == 0 || inUse + need[order[next]] <= memoryLimit;
        });
        if (next == order.size() || failure) return;
        job = order[next++];
        inUse += need[job];
        running++;
      }
      try {
        jobs[job].result = Encode(jobs[job], progress);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        inUse -= need[job];
        running--;
      }
      changed.notify_all();
    }
  };

  unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(jobs.size())));
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < count; i++) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

void ParallelFor(size_t n, unsigned threads, const std::function<void(size_t)>& body) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::exception_ptr failure;
  auto worker = [&]() {
    for (size_t i; !stop && (i = next++) < n;) {
      try {
        body(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  unsigned count = static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(threads, n)));
  std::vector<std::thread> pool;
  for (unsigned i = 1; i < count; i++) pool.emplace_back(worker);
  worker();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lvpack
