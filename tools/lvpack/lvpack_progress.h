// A one-line progress bar on the terminal for the packer's long steps.
//
// Shown only when standard error is a terminal and --quiet was not given;
// otherwise every call does nothing, so scripts and logs see no control
// characters. Advance may be called from several threads at once; the bar
// is redrawn at most ten times a second.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace lvpack {

class ProgressBar {
 public:
  // enabled: the caller's wish (false for --quiet); the bar still stays
  // silent when standard error is not a terminal.
  explicit ProgressBar(bool enabled);
  ~ProgressBar();

  // Starts a step of total units (bytes) under a short label.
  void Start(const std::string& label, uint64_t total);
  void Advance(uint64_t units);
  // Clears the line; the next Start begins a new step.
  void Finish();
  bool Active() const { return active; }

 private:
  void Draw(bool force);

  bool active;
  std::string label;
  uint64_t total = 0;
  std::atomic<uint64_t> done{0};
  std::mutex drawMutex;
  std::chrono::steady_clock::time_point lastDraw;
  bool drawn = false;
};

}  // namespace lvpack
