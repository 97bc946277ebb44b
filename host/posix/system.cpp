/*
 * Puts POSIX file, directory, link, lock and signal calls behind plain descriptors, booleans and
 * -1. Reads and writes carry on after EINTR, and the write loops also after short writes. Some
 * failure details travel through shared state: sys_out_of_descriptors and sys_name_taken read
 * errno, so they must be asked before another call changes it, while sys_link saves its own copy
 * for sys_links_unsupported. With ZEL_FAULTS defined, a hook ahead of a call can make it fail
 * without the real call happening. sys_start_run stores the cleanup function that the signal
 * handler later calls.
 */
#include "../system.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef ZEL_FAULTS
#include "fault_injection.h"
#endif

namespace {

// Opens `path`, keeping the descriptor only if what it opened passes
// `keep`; gives the file's size where asked.
int open_checked(const char* path, int flags, bool (*keep)(mode_t), long* size = nullptr)
{
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // The check looks at the open descriptor, not the path, so the file tested is the file kept
    // even if the name is changed meanwhile.
    if (fstat(fd, &st) != 0 || !keep(st.st_mode)) {
        close(fd);
        return -1;
    }
    if (size)
        *size = static_cast<long>(st.st_size);
    return fd;
}

// Devices and FIFOs pass, so input from a pipe or terminal can be opened by name.
bool not_directory(mode_t mode) { return !S_ISDIR(mode); }
bool regular(mode_t mode) { return S_ISREG(mode); }

} // namespace

int sys_open_read(const char* path)
{
    return open_checked(path, O_RDONLY, not_directory);
}

int sys_open_update(const char* path)
{
    return open_checked(path, O_RDWR, not_directory);
}

int sys_open_read_regular(const char* path)
{
    // Not waiting matters only for what is refused; a regular file reads
    // the same either way.
    return open_checked(path, O_RDONLY | O_NONBLOCK | O_NOCTTY, regular);
}

// A short count is handed back as it is; a caller that needs all n bytes must call again until 0
// or -1.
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
#ifdef ZEL_FAULTS
    // Asked once per call, so a write that the loop below splits still counts as one.
    if (!fault_write(fd, n))
        return false;
#endif
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure; otherwise a write that makes no progress would loop
        // forever.
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

namespace {

// Writes all `n` bytes at `offset`, however many calls it takes.
bool write_all_at(int fd, long offset, const void* data, std::size_t n)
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
        // The offset must move with p: with 10 bytes at offset 100 and 4 written, the next call
        // writes 6 bytes at 104. pwrite leaves the descriptor's own position alone.
        offset += done;
    }
    return true;
}

} // namespace

bool sys_write_at(int fd, long offset, const void* data, std::size_t n)
{
#ifdef ZEL_FAULTS
    if (!fault_write_at(fd, offset, n))
        return false;
#endif
    return write_all_at(fd, offset, data, n);
}

int sys_open_read_sized(const char* path, long& size)
{
    return open_checked(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, regular, &size);
}

long sys_read_at(int fd, long offset, void* data, std::size_t n)
{
    for (;;) {
        ssize_t got = pread(fd, data, n, offset);
        if (got < 0 && errno == EINTR)
            continue;
        return static_cast<long>(got);
    }
}

long sys_file_size(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

int sys_open_directory(const char* dir)
{
    // open fails on an empty path, so "" has to become "." here and in the other directory
    // functions.
    return open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool sys_may_create_in(const char* dir)
{
    struct stat st;
    const char* path = *dir ? dir : ".";
    // Adding a name needs write permission on the directory, and reaching it needs search
    // permission.
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, W_OK | X_OK) == 0;
}

bool sys_may_open_directory(const char* dir)
{
    // Short of descriptors, it cannot be told: the run's own count of
    // what it needs says that.
    int fd = open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE;
    close(fd);
    return true;
}

bool sys_is_dangling_link(const char* path)
{
    struct stat st;
    // Only ENOENT counts: a link that loops or leads through a directory that may not be searched
    // fails stat with another error and is not called dangling.
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode) && stat(path, &st) != 0 && errno == ENOENT;
}

int sys_descriptors_free(int most)
{
    // Far below the limit there is no need to count: a run holds few.
    struct rlimit limit;
    // With most = 10 the threshold is 84, so a usual limit of 1024 returns 10 without opening
    // anything.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= static_cast<rlim_t>(2 * most + 64)))
        return most;
    int fds[512];
    if (most > 512)
        most = 512;
    int n = 0;
    // Counts by duplicating descriptor 0 until the limit stops it, so 0 must be open, which
    // sys_console_open sees to. The copies stay open until the count is done; closing each at once
    // would free its number for the next and hide the limit.
    while (n < most && (fds[n] = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0)
        ++n;
    for (int i = 0; i < n; ++i)
        close(fds[i]);
    return n;
}

bool sys_is_directory(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool sys_out_of_descriptors()
{
    return errno == EMFILE || errno == ENFILE;
}

#ifdef ZEL_NO_SYNC
// These also bypass the fault hooks, so no flush is counted in such a build. sys_finish_directory
// still closes its handle, as its callers give it up.
bool sys_sync_file(int) { return true; }
bool sys_sync_files(const int*, int) { return true; }
bool sys_sync_directory(const char*) { return true; }
bool sys_finish_directory(int handle) { return close(handle) == 0; }
#else
bool sys_sync_file(int fd)
{
#ifdef ZEL_FAULTS
    if (!fault_sync_file(fd))
        return false;
#endif
    return fsync(fd) == 0;
}

bool sys_sync_files(const int* fds, int count)
{
    // An empty list has no fds[0] to flush through, and it is not counted as a flush.
    if (count == 0)
        return true;
#ifdef ZEL_FAULTS
    if (!fault_sync_files(fds, count))
        return false;
#endif
#ifdef __linux__
    // One flush of the file system holds them all.
    return syncfs(fds[0]) == 0;
#else
    bool ok = true;
    // fsync stands left of && so that the remaining files are still flushed after one has failed.
    for (int i = 0; i < count; ++i)
        ok = fsync(fds[i]) == 0 && ok;
    return ok;
#endif
}

bool sys_sync_directory(const char* dir)
{
#ifdef ZEL_FAULTS
    if (!fault_sync_directory(dir))
        return false;
#endif
    int fd = open(*dir ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Takes ownership of the handle: it is closed on every path, including failure, so the caller must
// not close or use it again.
bool sys_finish_directory(int handle)
{
#ifdef ZEL_FAULTS
    if (!fault_finish_directory(handle)) {
        close(handle);
        return false;
    }
#endif
    bool ok = fsync(handle) == 0;
    // close comes first in the condition so that a failed flush cannot skip it.
    return close(handle) == 0 && ok;
}
#endif

bool sys_seek(int fd, long offset)
{
    return lseek(fd, offset, SEEK_SET) >= 0;
}

// Not retried on EINTR: Linux has released the number by then, and a second close could hit a file
// opened since.
bool sys_close(int fd)
{
    return close(fd) == 0;
}

bool sys_same_file(const char* path_a, const char* path_b)
{
    FileId a, b;
    return sys_file_id(path_a, a) && sys_file_id(path_b, b) && a == b;
}

bool sys_file_id(const char* path, FileId& id)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    // Inode numbers repeat between file systems, so the device is needed to tell files apart.
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

bool sys_make_directory(const char* path)
{
    return mkdir(path, 0777) == 0;
}

void sys_remove_directory(const char* path)
{
    rmdir(path);
}

bool sys_change_directory(const char* path)
{
    return chdir(path) == 0;
}

bool sys_console_open()
{
    bool stdout_open = true;
    // Goes upwards because open gives the lowest free number. With 1 closed, 0 is already open, so
    // /dev/null lands on 1 and the result becomes false; a closed 0 or 2 is filled without being
    // reported.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is this one: the ones below are open now.
        if (open("/dev/null", O_RDWR) != fd)
            _exit(2); // the standard streams cannot be made safe
        if (fd == SYS_STDOUT)
            stdout_open = false;
    }
    return stdout_open;
}

bool sys_is_terminal(int fd)
{
    return isatty(fd) == 1;
}

long long sys_monotonic_ns()
{
    // The clock's starting point is arbitrary, so only differences between two readings mean
    // anything; setting the system time does not make it jump.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int sys_create_exclusive(const char* path, int mode)
{
#ifdef ZEL_FAULTS
    fault_create_exclusive(path);
#endif
    // O_EXCL also refuses a symbolic link at the path, even a dangling one, so the file is never
    // created through a link.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

bool sys_name_taken()
{
    return errno == EEXIST;
}

int sys_create_unnamed(const char* dir, int mode)
{
#ifdef ZEL_FAULTS
    if (!fault_create_unnamed())
        return -1;
#endif
#ifdef O_TMPFILE
    // Linking it later goes through /proc, or needs the privilege to link
    // any descriptor; without either the file could never be named.
    static const bool linkable = access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
    if (!linkable)
        return -1;
    // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid giving the file a name
    // later.
    return open(*dir ? dir : ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode));
#else
    (void)dir;
    (void)mode;
    return -1;
#endif
}

bool sys_link_unnamed(int fd, const char* path)
{
#ifdef ZEL_FAULTS
    if (!fault_link(path))
        return false;
#endif
#ifdef AT_EMPTY_PATH
    // Linking a descriptor itself takes a privilege; once refused, the
    // run goes through /proc at once.
    static bool privileged = true;
    if (privileged) {
        if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
            return true;
        // Returns at once so that errno is still EEXIST when sys_name_taken looks; the route
        // through /proc would meet the same taken name.
        if (errno == EEXIST)
            return false;
        // Either error turns the direct attempt off for the rest of the process. Other errors
        // leave it on, but this call still tries /proc.
        privileged = errno != ENOENT && errno != EPERM;
    }
#endif
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // The /proc entry is itself a symbolic link; without AT_SYMLINK_FOLLOW the call would try to
    // link that entry instead of the open file.
    return linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

void sys_remove(const char* path)
{
    unlink(path);
}

namespace {

void (*interrupt_cleanup)() = nullptr;

// The signal is blocked while its handler runs, so raise leaves it pending; it strikes with the
// default action once the handler returns, and the parent sees a process ended by that signal.
extern "C" void end_on_signal(int sig)
{
    if (interrupt_cleanup)
        interrupt_cleanup();
    signal(sig, SIG_DFL);
    raise(sig);
}

} // namespace

void sys_start_run(void (*on_interrupt)())
{
    // Set before the early return below, so each run installs its own cleanup although the
    // handlers are installed once.
    interrupt_cleanup = on_interrupt;
    // The dispositions belong to the process: set once, for every run in it.
    static bool handled = false;
    if (handled)
        return;
    handled = true;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = end_on_signal;
    sigemptyset(&action.sa_mask);
    // Blocking all four during the handler keeps a second, different signal from starting the
    // cleanup again halfway through.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&action.sa_mask, sig);
    // A signal ignored from the start (nohup, a background job) stays ignored.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &action, nullptr);
    }
}

unsigned long long sys_random_seed()
{
    unsigned long long seed = 0;
    // The fallback multiplies the process number by an odd constant, so two processes in the same
    // second still get different seeds; one process asking twice within a second gets the same
    // one.
    if (getentropy(&seed, sizeof seed) != 0)
        seed = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ULL ^
               static_cast<unsigned long long>(time(nullptr));
    return seed;
}

bool sys_replace(const char* from, const char* to)
{
#ifdef ZEL_FAULTS
    if (!fault_rename(from, to))
        return false;
#endif
    // Both names must be on one file system, as rename does not copy. The new name is durable only
    // once its directory is flushed.
    return rename(from, to) == 0;
}

bool sys_truncate(int fd, long size)
{
#ifdef ZEL_FAULTS
    if (!fault_truncate(fd, size))
        return false;
#endif
    for (;;) {
        if (ftruncate(fd, static_cast<off_t>(size)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool sys_unlink(const char* path)
{
#ifdef ZEL_FAULTS
    if (!fault_unlink(path))
        return false;
#endif
    // A name already gone counts as success, so removal can be repeated.
    return unlink(path) == 0 || errno == ENOENT;
}

namespace {

// Written when sys_link fails and not cleared by a later success, so it is meaningful only after a
// failure.
int last_link_errno = 0;

} // namespace

bool sys_link(const char* from, const char* to)
{
#ifdef ZEL_FAULTS
    if (!fault_hard_link(from, to)) {
        last_link_errno = errno;
        return false;
    }
#endif
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself.
    if (linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0)
        return true;
    last_link_errno = errno;
    return false;
}

bool sys_links_unsupported()
{
    // EXDEV and EMLINK are included: a link across file systems, or to a file with its full number
    // of links, also answers true, though hard links exist there. A taken name (EEXIST) answers
    // false.
    return last_link_errno == EPERM || last_link_errno == EOPNOTSUPP || last_link_errno == ENOTSUP ||
           last_link_errno == EXDEV || last_link_errno == EMLINK;
}

bool sys_resolve(const char* path, char* out, std::size_t size)
{
    char* real = realpath(path, nullptr);
    if (!real)
        return false;
    const std::size_t n = std::strlen(real);
    // Strictly less leaves room for the final zero: a 9-character path needs size 10. When it does
    // not fit, out is left untouched.
    const bool fits = n < size;
    if (fits)
        std::memcpy(out, real, n + 1);
    std::free(real);
    return fits;
}

namespace {

// What a lock refused with `error` means.
SysLock lock_refused(int error)
{
    if (error == EAGAIN || error == EACCES)
        return SysLock::Busy;
    // fcntl answers EINVAL to a command it does not know, so a kernel without this kind of lock
    // counts as unsupported.
    if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL)
        return SysLock::Unsupported;
    return SysLock::Failed;
}

} // namespace

// An exclusive lock needs a descriptor open for writing and a shared one a descriptor open for
// reading; otherwise fcntl gives EBADF, which becomes Failed. A separate open of the same file
// conflicts even within this process, so Busy can come from the caller's own other descriptor.
SysLock sys_lock(int fd, bool exclusive)
{
#ifdef ZEL_FAULTS
    if (!fault_lock())
        return lock_refused(errno);
#endif
    // An open file description's lock: closing any other descriptor of
    // the file (a prompt file read through another name, say) keeps it,
    // as the classic POSIX lock would not.
    struct flock lock = {};
    // The fields not set here must stay zero: a nonzero l_pid is refused with EINVAL, which would
    // pass for Unsupported.
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 means up to the end however far the file grows, so the lock covers the whole file.
    lock.l_len = 0;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
            return SysLock::Taken;
        if (errno != EINTR)
            return lock_refused(errno);
    }
}
