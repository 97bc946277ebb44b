// Makes the host calls its arguments name, in order, one call an argument,
// so that a test can run them over the fault host and see what a power cut
// leaves. Paths are relative to the current directory; a file opened by
// one step stays open under its path for the steps after, until closed.
// Prints a word for each step as it ends ("ok" or "failed"; for a lock,
// taken, busy, unsupported or failed), a blank after each.
//
//   create PATH               sys_create_exclusive
//   open PATH                 sys_open_update
//   write PATH N C            sys_write_all of N bytes C
//   pwrite PATH OFFSET N C    sys_write_at of N bytes C
//   truncate PATH SIZE        sys_truncate
//   sync PATH                 sys_sync_file
//   syncdir DIR               sys_sync_directory
//   link FROM TO              sys_link
//   rename FROM TO            sys_replace
//   unlink PATH               sys_unlink
//   lock PATH exclusive|shared  sys_lock
//   close PATH                sys_close
#include "../host/system.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Open {
    char path[256];
    int fd;
};

struct Files {
    Open open[16];
    int count = 0;
};

int fd_of(const Files& files, const char* path)
{
    for (int i = 0; i < files.count; ++i)
        if (std::strcmp(files.open[i].path, path) == 0)
            return files.open[i].fd;
    return -1;
}

void keep(Files& files, const char* path, int fd)
{
    if (fd < 0 || files.count == 16)
        return;
    std::snprintf(files.open[files.count].path, sizeof files.open[0].path, "%s", path);
    files.open[files.count++].fd = fd;
}

const char* lock_word(SysLock lock)
{
    switch (lock) {
    case SysLock::Taken:
        return "taken";
    case SysLock::Busy:
        return "busy";
    case SysLock::Unsupported:
        return "unsupported";
    case SysLock::Failed:
        break;
    }
    return "failed";
}

// Makes the call `step` names; the word to print for it.
const char* make_call(Files& files, const char* step)
{
    char op[16], a[256], b[256];
    long n = 0, m = 0;
    char c = 0;
    if (std::sscanf(step, "%15s %255s", op, a) != 2)
        return "unknown";
    const std::string call = op;
    const int fd = fd_of(files, a);
    bool ok = false;
    if (call == "create") {
        keep(files, a, sys_create_exclusive(a, 0666));
        ok = fd_of(files, a) >= 0;
    } else if (call == "open") {
        keep(files, a, sys_open_update(a));
        ok = fd_of(files, a) >= 0;
    } else if (call == "write" && std::sscanf(step, "%*s %*s %ld %c", &n, &c) == 2) {
        const std::string bytes(static_cast<std::size_t>(n), c);
        ok = sys_write_all(fd, bytes.data(), bytes.size());
    } else if (call == "pwrite" && std::sscanf(step, "%*s %*s %ld %ld %c", &m, &n, &c) == 3) {
        const std::string bytes(static_cast<std::size_t>(n), c);
        ok = sys_write_at(fd, m, bytes.data(), bytes.size());
    } else if (call == "truncate" && std::sscanf(step, "%*s %*s %ld", &n) == 1) {
        ok = sys_truncate(fd, n);
    } else if (call == "sync") {
        ok = sys_sync_file(fd);
    } else if (call == "syncdir") {
        ok = sys_sync_directory(a);
    } else if (call == "link" && std::sscanf(step, "%*s %*s %255s", b) == 1) {
        ok = sys_link(a, b);
    } else if (call == "rename" && std::sscanf(step, "%*s %*s %255s", b) == 1) {
        ok = sys_replace(a, b);
    } else if (call == "unlink") {
        ok = sys_unlink(a);
    } else if (call == "lock" && std::sscanf(step, "%*s %*s %255s", b) == 1) {
        return lock_word(sys_lock(fd, std::strcmp(b, "exclusive") == 0));
    } else if (call == "close") {
        ok = sys_close(fd);
        for (int i = 0; i < files.count; ++i)
            if (files.open[i].fd == fd)
                files.open[i].path[0] = '\0';
    } else {
        return "unknown";
    }
    return ok ? "ok" : "failed";
}

} // namespace

int main(int argc, char** argv)
{
    Files files;
    for (int i = 1; i < argc; ++i) {
        // Each word at once: a cut or a kill ends the run where it is.
        const std::string word = std::string(make_call(files, argv[i])) + " ";
        sys_write_all(SYS_STDOUT, word.data(), word.size());
    }
    return 0;
}
