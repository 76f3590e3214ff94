// Progress of the packer's long steps, on standard error.
//
// On a terminal, a one-line bar redrawn at most ten times a second. When
// standard error is not a terminal (a CI log, a file), plain lines
// instead, without control characters: one with the bytes done and the
// total at most every LogInterval while a step runs, and one when a step
// that printed any ends. Nothing at all with --quiet. Advance may be
// called from several threads at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace lvpack {

class ProgressBar {
 public:
  enum class Mode { Off, Bar, Lines };
  static constexpr std::chrono::seconds LogInterval{5};

  // enabled: the caller's wish (false for --quiet); a bar when standard
  // error is a terminal, lines otherwise.
  explicit ProgressBar(bool enabled);
  // For tests: the mode, where to print and how often lines come.
  ProgressBar(Mode mode, std::FILE* out, std::chrono::steady_clock::duration interval);
  ~ProgressBar();

  // Starts a step of total units (bytes) under a short label.
  void Start(const std::string& label, uint64_t total);
  void Advance(uint64_t units);
  // Ends the step (clears the bar; a closing line when lines were shown).
  void Finish();
  bool Active() const { return mode != Mode::Off; }

 private:
  void Draw(bool force);
  void Line(bool closing);

  Mode mode;
  std::FILE* out;
  std::chrono::steady_clock::duration interval;
  std::string label;
  uint64_t total = 0;
  std::atomic<uint64_t> done{0};
  std::mutex drawMutex;
  std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastDraw;
  bool drawn = false;
  bool running = false;
};

}  // namespace lvpack
