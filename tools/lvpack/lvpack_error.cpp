// Clean-up registry, failure hook and signal handlers of the packer.
#include "tools/lvpack/lvpack_error.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "common/failure.h"

namespace lvpack {
namespace {

// Held while the registry changes, while output is made and recorded
// (HoldCleanups) and by the interrupt's clean-up until the process ends.
std::recursive_mutex cleanupMutex;
std::map<int, std::function<void()>> cleanups;
int nextToken = 1;
std::string failureContext;

// The stub's code calls this from ExitWithFailure; it must not return.
void FailureHookEntry() {
  std::fflush(stdout);
  std::string where = failureContext.empty() ? std::string() : failureContext + ": ";
  std::fprintf(stderr, "lvpack: error: %sthe archive is damaged or not one the stub can unpack\n", where.c_str());
  RunCleanups();
  std::_Exit(1);
}

sigset_t ExitSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// The signals are blocked in every thread and taken here, by sigwait, as
// plain events: no handler interrupts a thread that holds a lock or is
// allocating. Output that is being made is finished being recorded first
// (the registry's lock), then removed, and the process ends with the lock
// still held, so nothing more is made.
void WaitForExitSignal() {
  sigset_t set = ExitSignals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
  cleanupMutex.lock();
  RunCleanups();
  std::_Exit(128 + signal);
}

}  // namespace

int RegisterCleanup(std::function<void()> action) {
  std::lock_guard<std::recursive_mutex> lock(cleanupMutex);
  int token = nextToken++;
  cleanups[token] = std::move(action);
  return token;
}

void UnregisterCleanup(int token) {
  std::lock_guard<std::recursive_mutex> lock(cleanupMutex);
  cleanups.erase(token);
}

void RunCleanups() {
  // Under the lock throughout, so that an interrupt waits for a clean-up
  // that is under way instead of exiting in its middle.
  std::lock_guard<std::recursive_mutex> lock(cleanupMutex);
  std::map<int, std::function<void()>> pending;
  pending.swap(cleanups);
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) it->second();
}

std::unique_lock<std::recursive_mutex> HoldCleanups() { return std::unique_lock<std::recursive_mutex>(cleanupMutex); }

void SetFailureContext(const std::string& context) { failureContext = context; }

void InstallExitHandlers() {
  SetFailureHook(FailureHookEntry);
  // Before any other thread starts, so that all of them inherit the mask.
  sigset_t set = ExitSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(WaitForExitSignal).detach();
}

void FailNow(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "lvpack: error: %s\n", message.c_str());
  RunCleanups();
  std::_Exit(1);
}

std::string ErrnoText(int error) { return strerror(error); }

}  // namespace lvpack
