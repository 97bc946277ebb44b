// Exit status of both programs.
#pragma once

enum ExitStatus {
    EXIT_DONE = 0,     // all input handled
    EXIT_PARTIAL = 1,  // the run reached its end, but reported part of the input
    EXIT_STOPPED = 2,  // the run stopped early
};

// Flushes the console and returns the status to exit with: EXIT_STOPPED
// if standard output lost anything (reported on standard error).
int end_run(ExitStatus status);
