// Runs one command and writes its wall time and peak resident memory.
//
//   measure [-u UID:GID] OUTFILE DIR COMMAND [ARG...]
//
// A child's peak counts the memory its process had before exec, so the
// command is started from this small, statically linked program rather
// than from the harness. Its standard output goes to /dev/null, its
// standard error to OUTFILE.err. With -u (this program being root) the
// command runs as that user and group, whom file permissions bind.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    long uid = -1, gid = -1;
    if (argc > 2 && std::strcmp(argv[1], "-u") == 0) {
        if (std::sscanf(argv[2], "%ld:%ld", &uid, &gid) != 2)
            return 2;
        argv += 2;
        argc -= 2;
    }
    if (argc < 4)
        return 2;
    const std::string errors = std::string(argv[1]) + ".err";
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (null < 0 || err < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(127);
        if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
                         setuid(static_cast<uid_t>(uid)) != 0))
            _exit(127);
        if (chdir(argv[2]) != 0)
            _exit(127);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                     static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out)
        return 2;
    std::fprintf(out, "%.6f %ld\n", seconds, usage.ru_maxrss);
    bool ok = std::fclose(out) == 0;
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
