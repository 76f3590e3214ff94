// The packer's pipeline of folders and LZMA jobs over the writer's LZMA encoder.
#include "tools/lvpack/lvpack_encode.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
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

void Encode(LzmaJob& job, unsigned threads, ProgressBar& progress) {
  try {
    auto advance = [&](uint64_t n) { progress.Advance(n); };
    if (job.pieces) {
      LzmaStreamed streamed = LzmaEncodePieces(job.pieces, job.options, advance, job.coded);
      job.result.properties = streamed.properties;
      job.codedSize = streamed.codedSize;
      return;
    }
    std::optional<LzmaParseOptions> parse = ParseOptions(job, threads);
    job.result = LzmaEncodeWithRepeats(job.data, job.size, job.repeats, job.options, job.searchDictionary, advance,
                                       parse ? &*parse : nullptr);
  } catch (const std::runtime_error& e) {
    throw PackError(e.what());
  }
}

}  // namespace

uint64_t JobMemory(const LzmaJob& job, unsigned threads) {
  // The pieces come through a reader's buffer of 1 MiB.
  if (job.pieces) return LzmaEncodePiecesMemory(job.options) + (uint64_t(1) << 20);
  std::optional<LzmaParseOptions> parse = ParseOptions(job, threads);
  return LzmaEncodeWithRepeatsMemory(job.size, !job.repeats.empty(), job.options, job.searchDictionary,
                                     parse ? &*parse : nullptr) +
         job.size;
}

void RunPipeline(const PipelineSteps& steps, unsigned threads, uint64_t memoryLimit, ProgressBar& progress) {
  struct Slot {
    PipelineWork work;
    uint64_t reserved = 0;  // what the slot counts against the limit
    size_t jobsLeft = 0;
    bool finished = false;
    std::deque<LzmaJob*> waiting;  // jobs run one after another (below)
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
  uint64_t inUse = 0;  // the slots admitted and not yet written
  unsigned loading = 0;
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
        inUse -= slots[s].reserved;
        slots[s].reserved = 0;
        nextWrite++;
      }
      changed.notify_all();
    }
  };
  // A slot whose jobs are all done: its inputs go, its coded bytes stay
  // counted until written.
  auto finish = [&](size_t s, uint64_t coded) {
    steps.finish(s);
    {
      std::lock_guard<std::mutex> lock(mutex);
      inUse = inUse - slots[s].reserved + coded;
      slots[s].reserved = coded;
      slots[s].finished = true;
    }
    changed.notify_all();
    writeReady();
  };
  std::vector<uint64_t> coded(steps.count);

  auto worker = [&]() {
    for (;;) {
      std::optional<Ready> job;
      size_t load = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // A slot is admitted when its estimate fits beside the slots in
        // flight, or when none is (a slot larger than the limit runs
        // alone); its jobs are counted from then on and start freely.
        changed.wait(lock, [&] {
          if (failure || !ready.empty()) return true;
          if (nextLoad < slots.size()) return inUse == 0 || inUse + steps.estimate(nextLoad) <= memoryLimit;
          return nextLoad == slots.size() && loading == 0;
        });
        if (failure) return;
        if (!ready.empty()) {
          job = ready.front();
          ready.pop_front();
        } else if (nextLoad < slots.size()) {
          load = nextLoad++;
          slots[load].reserved = std::max<uint64_t>(1, steps.estimate(load));
          inUse += slots[load].reserved;
          loading++;
        } else {
          return;  // every slot is loaded, and its jobs are taken
        }
      }
      try {
        if (job) {
          Encode(*job->job, threads, progress);
          bool last;
          uint64_t total;
          {
            std::lock_guard<std::mutex> lock(mutex);
            coded[job->slot] += job->job->result.data.size();
            total = coded[job->slot];
            last = --slots[job->slot].jobsLeft == 0;
            std::deque<LzmaJob*>& waiting = slots[job->slot].waiting;
            if (!waiting.empty()) {
              ready.push_back({job->slot, waiting.front(), job->need});
              waiting.pop_front();
            }
          }
          if (last) finish(job->slot, total);
        } else {
          PipelineWork work = steps.load(load);
          std::vector<Ready> jobs;
          uint64_t need = work.held;
          for (LzmaJob* j : work.jobs) {
            jobs.push_back({load, j, JobMemory(*j, threads)});
            need += jobs.back().need;
          }
          std::stable_sort(jobs.begin(), jobs.end(),
                           [](const Ready& a, const Ready& b) { return a.job->size > b.job->size; });
          bool none = jobs.empty();
          // A slot whose jobs together would need more than the limit
          // runs them one after another, largest first, in what the
          // largest needs.
          std::deque<LzmaJob*> waiting;
          if (need > memoryLimit && jobs.size() > 1) {
            uint64_t most = 0;
            for (const Ready& r : jobs) most = std::max(most, r.need);
            need = work.held + most;
            for (size_t k = 1; k < jobs.size(); k++) waiting.push_back(jobs[k].job);
            jobs.resize(1);
          }
          {
            std::lock_guard<std::mutex> lock(mutex);
            // The estimate gives way to what the slot's work needs.
            inUse = inUse - slots[load].reserved + need;
            slots[load].reserved = need;
            slots[load].work = std::move(work);
            slots[load].jobsLeft = jobs.size() + waiting.size();
            slots[load].waiting = std::move(waiting);
            ready.insert(ready.end(), jobs.begin(), jobs.end());
            loading--;
          }
          changed.notify_all();
          if (none) finish(load, 0);
        }
      } catch (...) {
        fail();
      }
      changed.notify_all();
    }
  };

  unsigned count = std::max(1u, threads);
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < count; i++) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  if (nextWrite != slots.size())
    throw PackError("internal error: the pipeline stopped before every folder was written");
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
