#include "../system.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int open_not_directory(const char* path, int flags)
{
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int sys_open_read(const char* path)
{
    return open_not_directory(path, O_RDONLY);
}

int sys_open_update(const char* path)
{
    return open_not_directory(path, O_RDWR);
}

long sys_read(int fd, void* data, std::size_t n)
{
    for (;;) {
        ssize_t got = read(fd, data, n);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

bool sys_write_all(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool sys_write_at(int fd, long offset, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = pwrite(fd, p, n, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += done;
    }
    return true;
}

bool sys_seek(int fd, long offset)
{
    return lseek(fd, offset, SEEK_SET) >= 0;
}

bool sys_close(int fd)
{
    return close(fd) == 0;
}

bool sys_same_file(const char* path_a, const char* path_b)
{
    struct stat a, b;
    return stat(path_a, &a) == 0 && stat(path_b, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool sys_make_directory(const char* path)
{
    return mkdir(path, 0777) == 0;
}

void sys_console_open() {}

bool sys_is_terminal(int fd)
{
    return isatty(fd) == 1;
}

long long sys_monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int sys_create_exclusive(const char* path, int mode)
{
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool sys_name_taken()
{
    return errno == EEXIST;
}

void sys_remove(const char* path)
{
    unlink(path);
}

unsigned long long sys_random_seed()
{
    unsigned long long seed = 0;
    if (getentropy(&seed, sizeof seed) != 0)
        seed = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ULL ^
               static_cast<unsigned long long>(time(nullptr));
    return seed;
}

bool sys_replace(const char* from, const char* to)
{
    return rename(from, to) == 0;
}
