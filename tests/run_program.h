// Runs a built program in a directory and collects what it printed.
#pragma once

#include <string>
#include <vector>

// With ZEL_TEST_EXE_DIR set, the programs under test are the Windows
// builds in that directory, run through the Wine loader in ZEL_TEST_WINE.
bool under_wine();

// Skips the running test when the programs run under Wine, saying why.
#define SKIP_UNDER_WINE(reason)                 \
    do {                                        \
        if (under_wine())                       \
            GTEST_SKIP() << (reason);           \
    } while (0)

struct RunOptions {
    std::string cwd;
    std::vector<std::string> env;   // "NAME=value" added to the environment
    long open_files_limit = 0;      // RLIMIT_NOFILE, 0 for none
    long file_size_limit = 0;       // RLIMIT_FSIZE with SIGXFSZ ignored, 0 for none
};

struct RunResult {
    int status = -1;                // exit status, or 128 + signal
    std::string out;                // standard output
    std::string err;                // standard error
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options);

// Starts a program with its output thrown away and returns its process id;
// the caller waits for it.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd);

// Waits for a started program; returns what run_program's status holds.
int wait_program(int pid);
