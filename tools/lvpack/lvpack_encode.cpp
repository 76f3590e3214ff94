// The packer's pipeline of folders and LZMA jobs over the writer's LZMA encoder.
#include "tools/lvpack/lvpack_encode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <deque>
#include <mutex>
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

void RunPipeline(const PipelineSteps& steps, unsigned threads, uint64_t memoryLimit, ProgressBar& progress) {
  struct Slot {
    PipelineWork work;
    size_t jobsLeft = 0;
    uint64_t coded = 0;  // bytes the finished jobs hold
    bool finished = false;
  };
  struct Ready {
    size_t slot;
    LzmaJob* job;
    uint64_t need;
  };
  std::vector<Slot> slots(steps.count);
  std::deque<Ready> ready;
  std::mutex mutex;
  std::mutex writing;
  std::condition_variable changed;
  size_t nextLoad = 0, nextWrite = 0;
  uint64_t inUse = 0;
  unsigned running = 0;
  std::exception_ptr failure;

  auto fail = [&]() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!failure) failure = std::current_exception();
  };
  // Writes the finished slots that are next in order.
  auto writeReady = [&]() {
    std::lock_guard<std::mutex> order(writing);
    for (;;) {
      size_t s;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure || nextWrite == slots.size() || !slots[nextWrite].finished) return;
        s = nextWrite;
      }
      steps.write(s);
      {
        std::lock_guard<std::mutex> lock(mutex);
        inUse -= slots[s].coded;
        nextWrite++;
      }
      changed.notify_all();
    }
  };

  auto worker = [&]() {
    for (;;) {
      std::optional<Ready> job;
      size_t load = 0;
      uint64_t loadNeed = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] {
          if (failure) return true;
          if (!ready.empty()) return running == 0 || inUse + ready.front().need <= memoryLimit;
          if (nextLoad < slots.size()) return running == 0 || inUse + steps.loadMemory(nextLoad) <= memoryLimit;
          return running == 0;
        });
        if (failure) return;
        if (!ready.empty()) {
          job = ready.front();
          ready.pop_front();
          inUse += job->need;
        } else if (nextLoad < slots.size()) {
          load = nextLoad++;
          loadNeed = steps.loadMemory(load);
          inUse += loadNeed;
        } else {
          return;  // nothing waits and nothing runs that could add work
        }
        running++;
      }
      try {
        if (job) {
          job->job->result = Encode(*job->job, threads, progress);
          bool last;
          {
            std::lock_guard<std::mutex> lock(mutex);
            uint64_t coded = job->job->result.data.size();
            inUse = inUse - job->need + coded;
            slots[job->slot].coded += coded;
            last = --slots[job->slot].jobsLeft == 0;
          }
          if (last) {
            steps.finish(job->slot);
            {
              std::lock_guard<std::mutex> lock(mutex);
              inUse -= slots[job->slot].work.held;
              slots[job->slot].finished = true;
            }
            writeReady();
          }
        } else {
          PipelineWork work = steps.load(load);
          std::vector<Ready> jobs;
          for (LzmaJob* j : work.jobs) {
            std::optional<LzmaParseOptions> parse = ParseOptions(*j, threads);
            jobs.push_back({load, j,
                            LzmaEncodeWithRepeatsMemory(j->size, !j->repeats.empty(), j->options, j->searchDictionary,
                                                        parse ? &*parse : nullptr)});
          }
          std::stable_sort(jobs.begin(), jobs.end(), [](const Ready& a, const Ready& b) { return a.job->size > b.job->size; });
          bool none = jobs.empty();
          {
            std::lock_guard<std::mutex> lock(mutex);
            inUse = inUse - loadNeed + work.held;
            slots[load].work = std::move(work);
            slots[load].jobsLeft = jobs.size();
            // Slots load in order and quickly, so the queue is close to slot
            // order; the order changes no bytes.
            ready.insert(ready.end(), jobs.begin(), jobs.end());
          }
          if (none) {
            steps.finish(load);
            {
              std::lock_guard<std::mutex> lock(mutex);
              inUse -= slots[load].work.held;
              slots[load].finished = true;
            }
            writeReady();
          }
        }
      } catch (...) {
        fail();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        running--;
      }
      changed.notify_all();
    }
  };

  unsigned count = std::max(1u, threads);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < count; i++) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (nextWrite != slots.size()) throw PackError("internal error: the pipeline stopped before every folder was written");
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
