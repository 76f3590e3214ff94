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

// What the stub's code is working on when it might end the run (for
// example "reading installer.exe"); the failure hook names it in its
// message.
void SetFailureContext(const std::string& context);

// Installs the failure hook for the stub's code and the handlers for
// SIGINT, SIGTERM and SIGHUP: each prints its message, runs the clean-ups
// and exits (1 after a failure, 128 + signal after a signal).
void InstallExitHandlers();

// For code that runs inside the stub's engine (its callbacks), where no
// exception may pass: prints "lvpack: error: message", runs the clean-ups
// and exits with code 1.
[[noreturn]] void FailNow(const std::string& message);

// Formats an errno value as the C library describes it.
std::string ErrnoText(int error);

}  // namespace lvpack
