// The one failure routine of the stub.
//
// Code anywhere in the system that meets a fault calls ExitWithFailure; no
// fault travels up the call chain. The routine shows the failure box, closes
// every registered file, restores the current directory, removes the
// temporary directory that this run made and ends the process with code 1.
// It never returns, and a fault met while it runs does not start it over.
//
// Native builds can install a hook that runs first, so that tests and fuzz
// targets observe a failure and go on (the hook must not return; it leaves
// by longjmp or by ending the process itself).
#pragma once

[[noreturn]] void ExitWithFailure();

#ifndef _WIN32
typedef void (*FailureHook)();
// Installs the hook (null removes it); returns the previous one.
FailureHook SetFailureHook(FailureHook hook);
#endif
