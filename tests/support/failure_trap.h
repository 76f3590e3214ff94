// Observing ExitWithFailure in tests, fuzz targets and benchmarks: the one
// failure trap.
//
// EndsInFailure runs a piece of code with a failure hook installed: when the
// code reaches ExitWithFailure, control comes back here by longjmp and the
// call returns true; when the code finishes normally it returns false.
// Objects that the interrupted code had on its stack are abandoned, not
// destroyed, so code under test should keep what it allocates small.
#pragma once

#include <functional>

bool EndsInFailure(const std::function<void()>& body);
// The same for body(context), which allocates nothing on the way in (the
// guarded runs track every heap block a run makes).
bool EndsInFailure(void (*body)(void*), void* context);
