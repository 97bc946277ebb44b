// The disassembler run, callable in-process (the fuzz target does).
#pragma once

// Runs zeldisas with the command line `argv` (argv[0] the program name);
// returns the exit status.
int zeldisas(int argc, char** argv);
