// Clean-up registry, failure hook and signal handlers of the packer.
#include "tools/lvpack/lvpack_error.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "common/failure.h"

namespace lvpack {
namespace {

std::mutex cleanupMutex;
std::map<int, std::function<void()>> cleanups;
int nextToken = 1;
std::string failureContext;

// The stub's code calls this from ExitWithFailure; it must not return.
void FailureHookEntry() {
  std::fflush(stdout);
  std::string where = failureContext.empty() ? std::string() : failureContext + ": ";
  std::fprintf(stderr, "lvpack: error: %sthe archive is damaged or not one the stub can unpack\n",
               where.c_str());
  RunCleanups();
  std::_Exit(1);
}

void SignalEntry(int signal) {
  // Only the clean-up of files (unlink, rmdir) runs here; the process ends
  // right after, so the locks and allocations it may take cannot be held
  // by an interrupted caller for long enough to matter.
  RunCleanups();
  std::_Exit(128 + signal);
}

}  // namespace

int RegisterCleanup(std::function<void()> action) {
  std::lock_guard<std::mutex> lock(cleanupMutex);
  int token = nextToken++;
  cleanups[token] = std::move(action);
  return token;
}

void UnregisterCleanup(int token) {
  std::lock_guard<std::mutex> lock(cleanupMutex);
  cleanups.erase(token);
}

void RunCleanups() {
  std::map<int, std::function<void()>> pending;
  {
    std::lock_guard<std::mutex> lock(cleanupMutex);
    pending.swap(cleanups);
  }
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) it->second();
}

void SetFailureContext(const std::string& context) { failureContext = context; }

void InstallExitHandlers() {
  SetFailureHook(FailureHookEntry);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = SignalEntry;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void FailNow(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "lvpack: error: %s\n", message.c_str());
  RunCleanups();
  std::_Exit(1);
}

std::string ErrnoText(int error) { return strerror(error); }

}  // namespace lvpack
