// The command-line tail: what follows the program name on the stub's own
// command line, handed on to setup.exe unchanged. Used by the run sequence.
#pragma once

// Skips the program name (quoted: through the closing quote or to the end;
// unquoted: up to the first character of 0x20 or below), then any control
// characters 0x01 to 0x1F (not the blank). Returns the rest of commandLine,
// which may be empty; never reads past the terminator.
const char* CommandLineTail(const char* commandLine);
