// LZMA job pool over the writer's LZMA encoder.
#include "tools/lvpack/lvpack_encode.h"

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

// A job's parser options, on the pool's thread count.
std::optional<LzmaParseOptions> ParseOptions(const LzmaJob& job, unsigned threads) {
  std::optional<LzmaParseOptions> parse = job.parse;
  if (parse) parse->threads = std::max(1u, threads);
  return parse;
}

LzmaEncoded Encode(const LzmaJob& job, unsigned threads, ProgressBar& progress) {
  try {
    std::optional<LzmaParseOptions> parse = ParseOptions(job, threads);
    return LzmaEncodeWithRepeats(job.data, job.size, job.repeats, job.options, job.searchDictionary,
                                 [&](uint64_t n) { progress.Advance(n); }, parse ? &*parse : nullptr);
  } catch (const std::runtime_error& e) {
    throw PackError(e.what());
  }
}

}  // namespace

void RunLzmaJobs(std::vector<LzmaJob>& jobs, unsigned threads, uint64_t memoryLimit, ProgressBar& progress) {
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
  std::vector<uint64_t> need(jobs.size());
  for (size_t i = 0; i < jobs.size(); i++) {
    std::optional<LzmaParseOptions> parse = ParseOptions(jobs[i], threads);
    need[i] = LzmaEncodeWithRepeatsMemory(jobs[i].size, !jobs[i].repeats.empty(), jobs[i].options,
                                          jobs[i].searchDictionary, parse ? &*parse : nullptr);
  }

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
        jobs[job].result = Encode(jobs[job], threads, progress);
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
