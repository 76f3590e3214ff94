// Progress bar: redraws one terminal line with a carriage return.
#include "tools/lvpack/lvpack_progress.h"

#include <unistd.h>

#include <cstdio>

namespace lvpack {

ProgressBar::ProgressBar(bool enabled) : active(enabled && isatty(STDERR_FILENO)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Start(const std::string& newLabel, uint64_t newTotal) {
  if (!active) return;
  std::lock_guard<std::mutex> lock(drawMutex);
  label = newLabel;
  total = newTotal;
  done = 0;
  drawn = false;
}

void ProgressBar::Advance(uint64_t units) {
  if (!active) return;
  done += units;
  Draw(false);
}

void ProgressBar::Finish() {
  if (!active) return;
  std::lock_guard<std::mutex> lock(drawMutex);
  if (drawn) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn = false;
}

void ProgressBar::Draw(bool force) {
  std::unique_lock<std::mutex> lock(drawMutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // another thread is drawing right now
  auto now = std::chrono::steady_clock::now();
  if (!force && drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
  lastDraw = now;
  drawn = true;
  uint64_t current = done.load();
  if (current > total) current = total;
  const int width = 30;
  int filled = total ? static_cast<int>(current * width / total) : width;
  unsigned percent = total ? static_cast<unsigned>(current * 100 / total) : 100;
  char bar[width + 1];
  for (int i = 0; i < width; i++) bar[i] = i < filled ? '#' : '-';
  bar[width] = 0;
  std::fprintf(stderr, "\r%-10s [%s] %3u%%  %.1f / %.1f MiB\033[K", label.c_str(), bar, percent,
               current / 1048576.0, total / 1048576.0);
  std::fflush(stderr);
}

}  // namespace lvpack
