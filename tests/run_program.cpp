#include "run_program.h"

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

void set_limit(int resource, long value)
{
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(value);
    setrlimit(resource, &limit);
}

// In the child: replaces it with the program (or Wine running its Windows
// build), or exits with 127.
[[noreturn]] void exec_program(std::string program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string wine;
    if (under_wine()) {
        wine = std::getenv("ZEL_TEST_WINE") ? std::getenv("ZEL_TEST_WINE") : "wine";
        program = std::string(std::getenv("ZEL_TEST_EXE_DIR")) + "/" +
                  program.substr(program.rfind('/') + 1) + ".exe";
        argv.push_back(const_cast<char*>(wine.c_str()));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// In the child: becomes `user`, its own group and no other, or exits with 127.
void become(int user)
{
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 ||
        setuid(static_cast<uid_t>(user)) != 0)
        _exit(127);
}

// Why `user` cannot reach `path` for `mode` (as access() takes it), or ""
// when it can: asked in a child that has become that user.
std::string denied(int user, const std::string& path, int mode)
{
    int report[2];
    if (pipe(report) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(report[0]);
        become(user);
        if (access(path.c_str(), mode) != 0) {
            const char* reason = std::strerror(errno);
            ssize_t ignored = write(report[1], reason, std::strlen(reason));
            (void)ignored;
        }
        _exit(0);
    }
    close(report[1]);
    std::string reason;
    char buf[256];
    ssize_t got;
    while ((got = read(report[0], buf, sizeof buf)) > 0)
        reason.append(buf, static_cast<std::size_t>(got));
    close(report[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0)
        return "cannot become that user";
    return reason;
}

// The exit status, or 128 + the signal that ended the program.
int decode_status(int wstatus)
{
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Runs the program once; run_program below decides whether to believe it.
RunResult run_once(const std::string& program, const std::vector<std::string>& args,
                   const RunOptions& options)
{
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    if (options.terminal) {
        // The terminal's far side stands in for the pipe's reading end.
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        termios raw;
        if (slave < 0 || tcgetattr(slave, &raw) != 0)
            throw std::runtime_error("no pseudo-terminal");
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        close(out_pipe[0]);
        close(out_pipe[1]);
        out_pipe[0] = master;
        out_pipe[1] = slave;
    }
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // As a shell starts a program: the signals at their defaults.
        signal(SIGPIPE, SIG_DFL);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        // Nothing the test runner left open: a descriptor limit then
        // leaves the program the same descriptors wherever it runs.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0)
            _exit(127);
        // A code page the caller's environment sets would change every run.
        unsetenv("ZEL_CODE_PAGE");
        for (const auto& pair : options.env)
            putenv(const_cast<char*>(pair.c_str()));
        if (options.open_files_limit)
            set_limit(RLIMIT_NOFILE, options.open_files_limit);
        if (options.file_size_limit) {
            // Under Wine the signal reaches Wine's own process, which a
            // Windows program cannot ignore; Windows itself has no such limit.
            if (under_wine())
                signal(SIGXFSZ, SIG_IGN);
            set_limit(RLIMIT_FSIZE, options.file_size_limit);
        }
        if (options.stdout_unread) {
            int unread[2];
            if (pipe(unread) != 0)
                _exit(127);
            dup2(unread[1], STDOUT_FILENO);
            close(unread[0]);
            close(unread[1]);
        }
        if (options.stdout_closed)
            close(STDOUT_FILENO);
        if (options.user >= 0)
            become(options.user);
        exec_program(program, args);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Read until the program has exited, then what it left in the pipes: a
    // process it started (Wine's services) may hold them open for longer.
    RunResult result;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int fd : fds)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int wstatus = 0;
    bool exited = false;
    while (!exited) {
        pollfd polled[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        poll(polled, 2, 20);
        rusage usage = {};
        exited = wait4(pid, &wstatus, WNOHANG, &usage) == pid;
        if (exited)
            result.peak_kib = usage.ru_maxrss;
        for (int i = 0; i < 2; ++i) {
            char buf[65536];
            ssize_t got;
            while ((got = read(fds[i], buf, sizeof buf)) > 0)
                sinks[i]->append(buf, static_cast<std::size_t>(got));
        }
    }
    close(fds[0]);
    close(fds[1]);
    result.status = decode_status(wstatus);
    return result;
}

} // namespace

bool under_wine()
{
    const char* dir = std::getenv("ZEL_TEST_EXE_DIR");
    return dir && *dir;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options)
{
    RunResult result = run_once(program, args, options);
    // Both programs print their banner before they touch a file; only a
    // wrong option (status 2) stops them sooner. Any other failure with
    // nothing on standard output never reached them: the Wine loader failed
    // to start them (rarely, and not again at once). Said on standard error
    // and tried once more; a fault of the program itself fails again.
    const bool output_kept = !options.stdout_closed && !options.stdout_unread;
    if (under_wine() && output_kept && result.status != 0 && result.status != 2 && result.out.empty()) {
        std::fprintf(stderr, "run_program: %s under Wine printed nothing and exited with %d (%s); running it again\n",
                     program.c_str(), result.status, result.err.c_str());
        result = run_once(program, args, options);
    }
    return result;
}

std::string program_for_user(int user, const std::string& program, const std::string& cwd,
                             const std::string& spare, std::string& why)
{
    const std::string who = "uid " + std::to_string(user);
    if (std::string reason = denied(user, cwd, X_OK); !reason.empty()) {
        why = who + " cannot enter " + cwd + ": " + reason;
        return "";
    }
    std::string reason = denied(user, program, X_OK);
    if (reason.empty())
        return program;
    namespace fs = std::filesystem;
    const fs::path copy = fs::path(spare) / fs::path(program).filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(spare, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    if (std::string copied = denied(user, copy.string(), X_OK); !copied.empty()) {
        why = who + " can run neither " + program + " (" + reason + ") nor its copy " + copy.string() +
              " (" + copied + ")";
        return "";
    }
    return copy.string();
}

int start_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, int* stalled_output, const std::vector<std::string>& env)
{
    int out[2] = {-1, -1};
    if (stalled_output && pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(stalled_output ? out[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (stalled_output) {
            close(out[0]);
            close(out[1]);
        }
        if (chdir(cwd.c_str()) != 0)
            _exit(127);
        unsetenv("ZEL_CODE_PAGE");
        for (const auto& pair : env)
            putenv(const_cast<char*>(pair.c_str()));
        exec_program(program, args);
    }
    if (stalled_output) {
        close(out[1]);
        *stalled_output = out[0];
    }
    return pid;
}

void wait_until_full(int fd)
{
    int capacity = fcntl(fd, F_GETPIPE_SZ);
    int held = 0;
    for (int i = 0; i < 1000 && (ioctl(fd, FIONREAD, &held) != 0 || held < capacity); ++i)
        usleep(10000);
}

int wait_program(int pid)
{
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return decode_status(wstatus);
}
