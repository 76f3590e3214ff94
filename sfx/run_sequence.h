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

// The whole run with the module instance and the complete command line,
// program name included. Returns 0 after every run that reached the launch
// of setup.exe, whether or not it could be started; never returns after a
// fault.
uint32_t RunSequence(uintptr_t instance, const char* commandLine);

// Starts applicationName with the writable command line in the current
// directory, which is directory, and waits for it; a program that needs
// elevation is started again through the system's elevation path with the
// parameters (the command line's arguments). A failed start is not
// reported.
void RunAndWait(const char* applicationName, char* commandLine, const char* parameters, const char* directory);
