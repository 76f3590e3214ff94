// The little run-time support that the Win32 stub supplies itself, since it
// links no C run-time: the memory functions the compiler calls, operator
// new and delete over the system heap, the pure-virtual trap, and the
// static constructors. Used by the process entry only; it stands with the
// run sequence since it ends faults through the failure routine and takes
// memory through the stub's heap.
#pragma once

// Runs the constructors of static objects, in the order the C run-time's
// start-up would.
void RunStaticConstructors();
