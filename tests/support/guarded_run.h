// Runs of the stub's code that may end in ExitWithFailure, for the fuzz
// targets and the tests that feed the stub damaged input by the thousand.
//
// RunGuarded runs a body inside the failure trap (failure_trap.h) after
// the stub's start-up (stub_tables.h). A run abandoned by ExitWithFailure
// leaves its objects behind without their destructors; in builds with
// AddressSanitizer every heap block allocated during the run is tracked and
// released afterwards (and a run that succeeds must leave none behind), so
// long fuzzing sessions keep their memory and LeakSanitizer can stay on.
// Builds without the sanitizer runtime simply leak those blocks, which the
// short corpus replays can afford. A program that links this takes new and
// delete from malloc and free, so that released blocks go back alike.
#pragma once

enum class GuardedOutcome {
  Accepted,  // the code under test returned normally
  Rejected,  // it ended the run through ExitWithFailure
};

// What happens to blocks that a run which succeeded still holds: a leak
// (the rule for code that releases what it makes), or released like those
// of an abandoned run (for code that keeps its objects until the process
// ends, as the stub's run does).
enum class LeftoverBlocks { Leak, Release };

// Runs body(context) with the failure trap set and heap tracking on.
// body must not keep blocks it allocates beyond the run: on Rejected they
// are released, on Accepted as leftovers says. Runs do not nest.
GuardedOutcome RunGuarded(void (*body)(void*), void* context, LeftoverBlocks leftovers = LeftoverBlocks::Leak);

template <typename F>
GuardedOutcome RunGuarded(F& body, LeftoverBlocks leftovers = LeftoverBlocks::Leak) {
  return RunGuarded([](void* c) { (*static_cast<F*>(c))(); }, &body, leftovers);
}

// While one of these lives, blocks allocated are not tracked: the caller's
// own bookkeeping (vectors that outlive the run) can grow inside a run.
class UntrackedScope {
 public:
  UntrackedScope();
  ~UntrackedScope();
  UntrackedScope(const UntrackedScope&) = delete;
  UntrackedScope& operator=(const UntrackedScope&) = delete;

 private:
  bool previous;
};

// Whether heap tracking works in this build (AddressSanitizer present).
bool HeapTrackingAvailable();
