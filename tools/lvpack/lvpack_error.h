// Errors of the packer and how they leave the program.
//
// Every command reports a fault in its input (an unreadable file, a name
// the stub would refuse, a damaged archive) by throwing PackError, which
// the program turns into one "lvpack: error: ..." line and exit code 1; a
// mistake on the command line is a UsageError and exit code 2. Output that
// a command had begun (a temporary installer file, extracted items) is
// removed through the clean-up actions registered here before the program
// exits, also when the stub's own code ends the run through
// ExitWithFailure or the user interrupts it.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

namespace lvpack {

// Clean-up of a command's partial output. Register returns a token;
// Unregister with it once the output is complete. RunCleanups runs the
// registered actions, newest first, and forgets them.
int RegisterCleanup(std::function<void()> action);
void UnregisterCleanup(int token);
void RunCleanups();
// Holds off an interrupt's clean-up while a command makes an output and
// records it for clean-up (a file created and registered, a directory made
// and noted): a signal that arrives meanwhile removes it once the lock is
// let go. Keep what it covers short.
std::unique_lock<std::recursive_mutex> HoldCleanups();

// What the stub's code is working on when it might end the run (for
// example "reading installer.exe"); the failure hook names it in its
// message.
void SetFailureContext(const std::string& context);

// Installs the failure hook for the stub's code, which prints its message,
// runs the clean-ups and exits with code 1; and blocks SIGINT, SIGTERM and
// SIGHUP in every thread for a thread of its own that waits for them, runs
// the clean-ups and exits with 128 + signal. Call it first, before any
// other thread is started.
void InstallExitHandlers();

// For code that runs inside the stub's engine (its callbacks), where no
// exception may pass: prints "lvpack: error: message", runs the clean-ups
// and exits with code 1.
[[noreturn]] void FailNow(const std::string& message);

// Formats an errno value as the C library describes it.
std::string ErrnoText(int error);

}  // namespace lvpack
