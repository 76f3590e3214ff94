// The run sequence: the stub from process start to exit.
//
// Makes a fresh temporary directory of its own and enters it, shows the
// progress window, has the archive in the stub's own image unpacked there,
// starts setup.exe from it with the stub's command-line tail, waits for it,
// restores the current directory, removes the temporary directory and
// returns the exit code. Every fault on the way ends the run through
// ExitWithFailure, which removes only a directory that this run made.
// Called by the process entry; native tests call it with an unpacking step
// of their own.
#pragma once

#include <stdint.h>

// The unpacking step: ExtractArchive unless replaced.
typedef void (*UnpackStep)(const char* imagePath, const char* directory);
// Replaces the unpacking step (null restores ExtractArchive).
void SetUnpackStep(UnpackStep step);

// The exit codes of a run whose configuration passes the program's code
// on (the program's own codes may be the same numbers): the program could
// not be started, or the user declined its elevation prompt
// (ERROR_CANCELLED). A failure of the stub itself is always 1.
const uint32_t ExitProgramNotStarted = 2;
const uint32_t ExitElevationDeclined = 1223;

// The whole run with the module instance and the complete command line,
// program name included. Without an installer configuration: returns 0
// after every run that reached the launch of setup.exe, whether or not it
// could be started. A configuration may name another program and fixed
// arguments, pass the program's exit code on, make the run quiet, or
// unpack into a folder only (sfx/installer_configuration.h). Never
// returns after a fault.
uint32_t RunSequence(uintptr_t instance, const char* commandLine);

// Starts applicationName with the writable command line in the current
// directory, which is directory, and waits for it; a program that needs
// elevation is started again through the system's elevation path with the
// parameters (the command line's arguments). Returns the program's exit
// code, ExitProgramNotStarted or ExitElevationDeclined.
uint32_t RunAndWait(const char* applicationName, char* commandLine, const char* parameters, const char* directory);
