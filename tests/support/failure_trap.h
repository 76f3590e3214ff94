// Observing ExitWithFailure in tests.
//
// EndsInFailure runs a piece of code with a failure hook installed: when the
// code reaches ExitWithFailure, control comes back here by longjmp and the
// call returns true; when the code finishes normally it returns false.
// Objects that the interrupted code had on its stack are abandoned, not
// destroyed, so code under test should keep what it allocates small.
#pragma once

#include <functional>

bool EndsInFailure(const std::function<void()>& body);
