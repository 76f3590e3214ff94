// The one failure routine of the stub.
//
// Code anywhere in the system that meets a fault calls ExitWithFailure; no
// fault travels up the call chain. The routine shows the failure box, runs
// the clean-up that the run sequence installed when it started (close
// every registered file, restore the current directory, remove the
// temporary directory that this run made) and ends the process with code
// 1. It never returns, and a fault met while it runs does not start it
// over.
//
// Declared here for every layer, provided by sfx/exit_with_failure.cpp,
// beside the run sequence it belongs to; every program that links the
// stub's core (the stub, lvpack, the tests, the fuzz targets) gets it from
// there. Programs without a run (tools, tests of single parts) install no
// clean-up, so a fault there shows the box and exits.
//
// Native builds can install a hook that runs first, so that tests and fuzz
// targets observe a failure and go on (the hook must not return; it leaves
// by longjmp or by ending the process itself).
#pragma once

[[noreturn]] void ExitWithFailure();

// Native builds: when the stub caught an interrupting signal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT; plat::CatchInterrupts), ends the run the same
// way without a box: the run's clean-up, then exit code 128 + the signal.
// The file objects ask at every open, read and write, so an interrupted
// run stops within one piece of its work. Nothing on Win32.
#ifndef _WIN32
void ExitIfInterrupted();
#else
inline void ExitIfInterrupted() {}
#endif

#ifndef _WIN32
typedef void (*FailureHook)();
// Installs the hook (null removes it); returns the previous one.
FailureHook SetFailureHook(FailureHook hook);
#endif
