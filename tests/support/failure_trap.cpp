// longjmp-based failure hook for tests.
#include "tests/support/failure_trap.h"

#include <setjmp.h>

#include "common/failure.h"

namespace {
jmp_buf* activeTrap = nullptr;

[[noreturn]] void JumpBack() {
  jmp_buf* trap = activeTrap;
  activeTrap = nullptr;
  longjmp(*trap, 1);
}
}  // namespace

bool EndsInFailure(const std::function<void()>& body) {
  jmp_buf trap;
  jmp_buf* outer = activeTrap;
  FailureHook previous = SetFailureHook(&JumpBack);
  bool failed;
  if (setjmp(trap) == 0) {
    activeTrap = &trap;
    body();
    failed = false;
  } else {
    failed = true;
  }
  activeTrap = outer;
  SetFailureHook(previous);
  return failed;
}
