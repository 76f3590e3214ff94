// Progress of the packer's steps: a terminal bar or log lines.
#include "tools/lvpack/lvpack_progress.h"

#include <unistd.h>

#include <algorithm>

namespace lvpack {

// Shows how far a step has come, as a redrawn bar or as occasional log lines, and does nothing
// when switched off. Start resets the count and the clock, Advance adds to the atomic count and
// lets Draw decide whether output is due, and Finish clears the bar or closes the lines. The mutex
// guards the label, total, times and flags; Advance changes the count without it.
ProgressBar::ProgressBar(bool enabled)
    : ProgressBar(!enabled                ? Mode::Off
                  : isatty(STDERR_FILENO) ? Mode::Bar
                                          : Mode::Lines,
                  stderr, LogInterval) {}

ProgressBar::ProgressBar(Mode barMode, std::FILE* output, std::chrono::steady_clock::duration lineInterval)
    : mode(barMode), out(output), interval(lineInterval) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Start(const std::string& newLabel, uint64_t newTotal) {
  if (mode == Mode::Off) return;
  std::lock_guard<std::mutex> lock(drawMutex);
  label = newLabel;
  total = newTotal;
  done = 0;
  drawn = false;
  running = true;
  // Setting lastDraw here makes the first log line wait a full interval, so a shorter step prints
  // none. A bar does not wait, since drawn is false.
  started = lastDraw = std::chrono::steady_clock::now();
}

void ProgressBar::Advance(uint64_t units) {
  if (mode == Mode::Off) return;
  done += units;
  Draw(false);
}

void ProgressBar::Finish() {
  if (mode == Mode::Off) return;
  std::lock_guard<std::mutex> lock(drawMutex);
  if (mode == Mode::Bar && drawn) std::fprintf(out, "\r\033[K");
  if (mode == Mode::Lines && drawn && running) Line(true);
  std::fflush(out);
  drawn = false;
  running = false;
}

// Expects the caller to hold drawMutex, as Draw and Finish do.
void ProgressBar::Line(bool closing) {
  uint64_t current = std::min(done.load(), total);
  unsigned percent = total ? static_cast<unsigned>(current * 100 / total) : 100;
  std::fprintf(out, "lvpack: %s %.1f / %.1f MiB (%u%%)", label.c_str(), current / 1048576.0, total / 1048576.0,
               percent);
  if (closing) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(out, ", done in %.0f s", seconds);
  }
  std::fprintf(out, "\n");
  std::fflush(out);
}

void ProgressBar::Draw(bool force) {
  // Threads that report progress do not wait for output here: their units are already in done, and
  // a later draw counts them.
  std::unique_lock<std::mutex> lock(drawMutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is drawing right now
  auto now = std::chrono::steady_clock::now();
  if (mode == Mode::Lines) {
    if (!running || now - lastDraw < interval) return;
    lastDraw = now;
    drawn = true;
    Line(false);
    return;
  }
  if (!force && drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
  lastDraw = now;
  drawn = true;
  uint64_t current = done.load();
  if (current > total) current = total;
  const int width = 30;
  // Rounds down: 3 of 12 MiB fill 7 of the 30 cells at 25%. A total of 0 shows as full.
  int filled = total ? static_cast<int>(current * width / total) : width;
  unsigned percent = total ? static_cast<unsigned>(current * 100 / total) : 100;
  char bar[width + 1];
  for (int i = 0; i < width; i++) bar[i] = i < filled ? '#' : '-';
  bar[width] = 0;
  std::fprintf(out, "\r%-10s [%s] %3u%%  %.1f / %.1f MiB\033[K", label.c_str(), bar, percent, current / 1048576.0,
               total / 1048576.0);
  std::fflush(out);
}

}  // namespace lvpack
