// The assembler run, callable in-process (the fuzz target does).
#pragma once

// Runs zelasm with the command line `argv` (argv[0] the program name);
// returns the exit status.
int zelasm(int argc, char** argv);
