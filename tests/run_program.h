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
    long file_size_limit = 0;       // RLIMIT_FSIZE, as `ulimit -f` sets it; 0 for none
    bool stdout_closed = false;     // standard output not open at all (`>&-`)
    bool stdout_unread = false;     // standard output a pipe that no one reads (`| head -c0`)
    int user = -1;                  // run as this user and group id (needs root); -1 for ourselves
    bool terminal = false;          // standard output a terminal (a raw pseudo-terminal)
};

struct RunResult {
    int status = -1;                // exit status, or 128 + signal
    std::string out;                // standard output
    std::string err;                // standard error
    long peak_kib = 0;              // the most memory it held at once
};

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options);

// Running as another user (RunOptions.user) needs that user to reach the
// program and the directory it runs in, and a build tree may lie where it
// cannot (a clone in /root, mode 0700). Returns the path to run: `program`
// itself where the user can run it, else a copy of it in `spare`, a
// directory of the caller's that this opens to everyone. Returns "" and
// says why in `why` when the user can run neither or cannot enter `cwd`.
std::string program_for_user(int user, const std::string& program, const std::string& cwd,
                             const std::string& spare, std::string& why);

// Starts a program with its output thrown away and returns its process id;
// the caller waits for it. With `stalled_output`, standard output is
// instead a pipe whose reading end is put there and never read, so the
// program stops in its first write once the pipe is full. `env` is added
// to the environment, as RunOptions::env.
int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, int* stalled_output = nullptr,
                  const std::vector<std::string>& env = {});

// Waits until the pipe whose reading end is `fd` holds as much as it can.
void wait_until_full(int fd);

// Waits for a started program; returns what run_program's status holds.
int wait_program(int pid);
