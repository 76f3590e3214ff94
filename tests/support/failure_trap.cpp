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

bool EndsInFailure(void (*body)(void*), void* context) {
  jmp_buf trap;
  // The outer trap and hook are put back on both ways out, so calls may nest: a failure in the
  // inner body returns to the inner call.
  jmp_buf* outer = activeTrap;
  FailureHook previous = SetFailureHook(&JumpBack);
  // volatile: read after longjmp.
  volatile bool failed = false;
  if (setjmp(trap) == 0) {
    activeTrap = &trap;
    body(context);
  } else {
    failed = true;
  }
  activeTrap = outer;
  SetFailureHook(previous);
  return failed;
}

bool EndsInFailure(const std::function<void()>& body) {
  // A lambda without captures converts to a plain function pointer, so the body travels as the
  // context.
  return EndsInFailure([](void* b) { (*static_cast<const std::function<void()>*>(b))(); },
                       const_cast<std::function<void()>*>(&body));
}
