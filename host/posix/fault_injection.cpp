// The fault layer of the test build (see fault_injection.h): counts the
// calls that decide what reaches the disk, fails the one chosen, or cuts
// the power before one.
//
// A power cut loses what was never flushed. The model, simple on purpose:
// - Record-file bytes written with pwrite since the file's last flush get
//   their old bytes back (saved before each pwrite), and the file its old
//   size.
// - A file given a name (an exclusive create, a link of an unnamed file,
//   a rename) that was written with write() since its last flush is
//   truncated to empty.
// - A name made (exclusive create, link, rename) in a directory since that
//   directory's last flush is undone, newest first: a created or linked
//   name is removed; a renamed file goes back to its old name, and the
//   file it replaced, which this layer keeps reachable under a hidden
//   name beside it (.zel-fault-backup.N) until the rename is durable or
//   the run ends, is put back.
// A flush is fsync of a file or of a directory; syncfs flushes every file
// and directory on the file system. Removing a name and making a
// directory take effect at once and are never undone. A call let through
// is taken to succeed, except that an exclusive create or a link onto a
// name that exists, or a rename of one that does not, is taken to fail.
#include "fault_injection.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { WRITE, FLUSH, NAME, KINDS };
const int FAIL_ERRNO[KINDS] = {ENOSPC, EIO, EIO};

struct Plan {
    long fail_at[KINDS] = {};
    long crash_at = 0;
    bool named_temp = false;
    const char* report = nullptr;
    long count[KINDS] = {};
    long total = 0;
};

struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
};

bool same(const FileKey& a, const FileKey& b) { return a.dev == b.dev && a.ino == b.ino; }

constexpr std::size_t PATH_SIZE = 1024;

// Files written with write() since their last flush.
constexpr int MAX_DIRTY = 1024;
FileKey dirty[MAX_DIRTY];
int dirty_count = 0;

// The old bytes under each pwrite since its file's last flush, oldest first.
struct Undo {
    FileKey file;
    int fd;               // this layer's own descriptor for the file
    long offset;
    long size_before;
    std::size_t saved;    // bytes of `arena` from `at`
    std::size_t at;
};
constexpr int MAX_UNDO = 4096;
Undo undos[MAX_UNDO];
int undo_count = 0;
unsigned char arena[1 << 22];
std::size_t arena_used = 0;

// This layer's descriptors for the files written with pwrite.
struct OwnFd {
    FileKey file;
    int fd;
};
constexpr int MAX_OWN = 64;
OwnFd own[MAX_OWN];
int own_count = 0;

// Names made since their directory's last flush, oldest first.
enum class Made { Created, Linked, Renamed };
struct NameChange {
    Made how;
    FileKey dir;
    char path[PATH_SIZE];
    char from[PATH_SIZE];     // Renamed: the old name
    char backup[PATH_SIZE];   // Renamed over a file: where that file is kept; "" if none
};
constexpr int MAX_NAMES = 512;
NameChange names[MAX_NAMES];
int name_count = 0;
long backups_made = 0;

// Every name given to a file in the run, for the truncation at a cut.
constexpr int MAX_NAMED = 1024;
char named[MAX_NAMED][PATH_SIZE];
int named_count = 0;

[[noreturn]] void broken(const char* why)
{
    std::fprintf(stderr, "fault layer: %s\n", why);
    std::abort();
}

void copy_path(char* to, const char* from)
{
    if (std::strlen(from) >= PATH_SIZE)
        broken("path too long");
    std::strcpy(to, from);
}

bool key_of_fd(int fd, FileKey& key)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    return true;
}

bool key_of_path(const char* path, FileKey& key)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return false;
    key.dev = st.st_dev;
    key.ino = st.st_ino;
    return true;
}

// The directory `path` names a file in: everything before its last slash.
void directory_of(const char* path, char* dir)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::strcpy(dir, ".");
        return;
    }
    std::size_t n = static_cast<std::size_t>(slash - path);
    std::memcpy(dir, path, n ? n : 1);
    dir[n ? n : 1] = '\0';
}

void at_exit();

long number_after(const char* item, const char* prefix)
{
    std::size_t n = std::strlen(prefix);
    if (std::strncmp(item, prefix, n) != 0)
        return 0;
    char* end = nullptr;
    long k = std::strtol(item + n, &end, 10);
    if (k <= 0 || (*end && *end != ','))
        broken("ZEL_FAULT: a count must be a number from 1 up");
    return k;
}

Plan& plan()
{
    static Plan p;
    static bool read = false;
    if (read)
        return p;
    read = true;
    p.report = std::getenv("ZEL_FAULT_REPORT");
    for (const char* item = std::getenv("ZEL_FAULT"); item && *item;) {
        long k;
        if (std::strncmp(item, "named-temp", 10) == 0 && (item[10] == ',' || !item[10]))
            p.named_temp = true;
        else if ((k = number_after(item, "fail-write:")))
            p.fail_at[WRITE] = k;
        else if ((k = number_after(item, "fail-flush:")))
            p.fail_at[FLUSH] = k;
        else if ((k = number_after(item, "fail-name:")))
            p.fail_at[NAME] = k;
        else if ((k = number_after(item, "crash:")))
            p.crash_at = k;
        else
            broken("ZEL_FAULT: unknown item");
        const char* comma = std::strchr(item, ',');
        item = comma ? comma + 1 : "";
    }
    std::atexit(at_exit);
    return p;
}

void write_report(const char* crashed_before)
{
    const Plan& p = plan();
    if (!p.report)
        return;
    char text[128];
    int n = std::snprintf(text, sizeof text, "writes %ld flushes %ld names %ld\n", p.count[WRITE], p.count[FLUSH],
                          p.count[NAME]);
    if (crashed_before)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "crash before %s\n", crashed_before);
    int fd = open(p.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, text, static_cast<std::size_t>(n)) != n)
        broken("cannot write the report");
    close(fd);
}

bool is_dirty(const FileKey& key)
{
    for (int i = 0; i < dirty_count; ++i)
        if (same(dirty[i], key))
            return true;
    return false;
}

void mark_dirty(const FileKey& key)
{
    if (is_dirty(key))
        return;
    if (dirty_count == MAX_DIRTY)
        broken("too many files written");
    dirty[dirty_count++] = key;
}

// A file is flushed: its data (and, with `whole_device`, that of every file
// and directory on its file system) survives a cut.
void flushed(const FileKey& key, bool whole_device)
{
    auto covers = [&](const FileKey& k) { return whole_device ? k.dev == key.dev : same(k, key); };
    int kept = 0;
    for (int i = 0; i < dirty_count; ++i)
        if (!covers(dirty[i]))
            dirty[kept++] = dirty[i];
    dirty_count = kept;
    kept = 0;
    for (int i = 0; i < undo_count; ++i)
        if (!covers(undos[i].file))
            undos[kept++] = undos[i];
    undo_count = kept;
    if (undo_count == 0)
        arena_used = 0;
    if (whole_device) {
        kept = 0;
        for (int i = 0; i < name_count; ++i) {
            if (names[i].dir.dev != key.dev)
                names[kept++] = names[i];
            else if (names[i].backup[0])
                unlink(names[i].backup);
        }
        name_count = kept;
    }
}

// The names made in directory `dir` survive a cut.
void directory_flushed(const FileKey& dir)
{
    int kept = 0;
    for (int i = 0; i < name_count; ++i) {
        if (!same(names[i].dir, dir))
            names[kept++] = names[i];
        else if (names[i].backup[0])
            unlink(names[i].backup);
    }
    name_count = kept;
}

void note_named(const char* path)
{
    if (named_count == MAX_NAMED)
        broken("too many names");
    copy_path(named[named_count++], path);
}

NameChange& note_name(Made how, const char* path)
{
    if (name_count == MAX_NAMES)
        broken("too many names made");
    NameChange& c = names[name_count++];
    c.how = how;
    char dir[PATH_SIZE];
    directory_of(path, dir);
    if (!key_of_path(dir, c.dir))
        broken("a name in a directory that is not there");
    copy_path(c.path, path);
    c.from[0] = c.backup[0] = '\0';
    note_named(path);
    return c;
}

void write_all_at(int fd, const unsigned char* p, std::size_t n, long offset)
{
    while (n > 0) {
        ssize_t done = pwrite(fd, p, n, offset);
        if (done <= 0) {
            if (done < 0 && errno == EINTR)
                continue;
            broken("cannot put old bytes back");
        }
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += done;
    }
}

// What a power cut leaves, then the end of the run.
[[noreturn]] void power_cut(const char* before)
{
    for (int i = undo_count - 1; i >= 0; --i) {
        const Undo& u = undos[i];
        write_all_at(u.fd, arena + u.at, u.saved, u.offset);
        if (ftruncate(u.fd, u.size_before) != 0)
            broken("cannot put the old size back");
    }
    for (int i = 0; i < named_count; ++i) {
        FileKey key;
        if (key_of_path(named[i], key) && is_dirty(key) && truncate(named[i], 0) != 0)
            broken("cannot truncate a file");
    }
    for (int i = name_count - 1; i >= 0; --i) {
        const NameChange& c = names[i];
        if (c.how != Made::Renamed) {
            unlink(c.path);
            continue;
        }
        if (rename(c.path, c.from) != 0 || (c.backup[0] && rename(c.backup, c.path) != 0))
            broken("cannot undo a rename");
    }
    write_report(before);
    _exit(FAULT_CRASH_STATUS);
}

void at_exit()
{
    // One past the last call, the power goes as the run ends: what it
    // left must all be on the disk.
    const Plan& p = plan();
    if (p.crash_at == p.total + 1)
        power_cut("exit");
    // The run ended whole: the files its renames replaced are gone.
    for (int i = 0; i < name_count; ++i)
        if (names[i].backup[0])
            unlink(names[i].backup);
    write_report(nullptr);
}

// Counts a call of `kind`; cuts the power before it if it is the one
// chosen for that, and returns false if it is the one to fail.
bool let_through(Kind kind, const char* what)
{
    Plan& p = plan();
    ++p.count[kind];
    if (++p.total == p.crash_at)
        power_cut(what);
    if (p.count[kind] == p.fail_at[kind]) {
        errno = FAIL_ERRNO[kind];
        return false;
    }
    return true;
}

int own_fd(int fd, const FileKey& key)
{
    for (int i = 0; i < own_count; ++i)
        if (same(own[i].file, key))
            return own[i].fd;
    if (own_count == MAX_OWN)
        broken("too many files written with pwrite");
    // High where the limit allows, to leave the numbers the run would use
    // as they were.
    int mine = fcntl(fd, F_DUPFD_CLOEXEC, 512);
    if (mine < 0)
        mine = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (mine < 0)
        broken("cannot keep a descriptor");
    own[own_count++] = {key, mine};
    return mine;
}

} // namespace

bool fault_write(int fd)
{
    // The console is not a file the run writes, whatever it is redirected to.
    struct stat st;
    if (fd <= STDERR_FILENO || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if (!let_through(WRITE, "write"))
        return false;
    mark_dirty({st.st_dev, st.st_ino});
    return true;
}

bool fault_write_at(int fd, long offset, std::size_t n)
{
    if (!let_through(WRITE, "pwrite"))
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return true; // the write fails too
    const FileKey key{st.st_dev, st.st_ino};
    const long size = static_cast<long>(st.st_size);
    if (undo_count == MAX_UNDO)
        broken("too many writes between flushes");
    std::size_t old = offset >= size ? 0 : static_cast<std::size_t>(size - offset);
    if (old > n)
        old = n;
    if (arena_used + old > sizeof arena)
        broken("too many bytes written between flushes");
    std::size_t got = 0;
    while (got < old) {
        ssize_t r = pread(fd, arena + arena_used + got, old - got, offset + static_cast<long>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            broken("cannot save the old bytes");
        got += static_cast<std::size_t>(r);
    }
    undos[undo_count++] = {key, own_fd(fd, key), offset, size, old, arena_used};
    arena_used += old;
    return true;
}

bool fault_sync_file(int fd)
{
    if (!let_through(FLUSH, "fsync"))
        return false;
    FileKey key;
    if (key_of_fd(fd, key))
        flushed(key, false);
    return true;
}

bool fault_sync_files(const int* fds, int count)
{
#ifdef __linux__
    // One syncfs, as system.cpp makes it.
    if (!let_through(FLUSH, "syncfs"))
        return false;
    FileKey key;
    if (key_of_fd(fds[0], key))
        flushed(key, true);
    (void)count;
#else
    if (!let_through(FLUSH, "fsync"))
        return false;
    for (int i = 0; i < count; ++i) {
        FileKey key;
        if (key_of_fd(fds[i], key))
            flushed(key, false);
    }
#endif
    return true;
}

bool fault_sync_directory(const char* dir)
{
    if (!let_through(FLUSH, "dirsync"))
        return false;
    FileKey key;
    if (key_of_path(*dir ? dir : ".", key))
        directory_flushed(key);
    return true;
}

bool fault_finish_directory(int fd)
{
    if (!let_through(FLUSH, "dirsync"))
        return false;
    FileKey key;
    if (key_of_fd(fd, key))
        directory_flushed(key);
    return true;
}

bool fault_link(const char* path)
{
    if (!let_through(NAME, "link"))
        return false;
    FileKey there;
    if (!key_of_path(path, there))
        note_name(Made::Linked, path);
    return true;
}

bool fault_rename(const char* from, const char* to)
{
    if (!let_through(NAME, "rename"))
        return false;
    FileKey there;
    if (!key_of_path(from, there))
        return true;
    NameChange& c = note_name(Made::Renamed, to);
    copy_path(c.from, from);
    if (key_of_path(to, there)) {
        char dir[PATH_SIZE];
        directory_of(to, dir);
        if (std::snprintf(c.backup, PATH_SIZE, "%s/.zel-fault-backup.%ld", dir, ++backups_made) >= int(PATH_SIZE))
            broken("path too long");
        if (link(to, c.backup) != 0)
            broken("cannot keep the replaced file");
    }
    return true;
}

bool fault_create_unnamed()
{
    if (!plan().named_temp)
        return true;
    errno = EOPNOTSUPP;
    return false;
}

void fault_create_exclusive(const char* path)
{
    plan();
    // A name in a directory that is not there is never made.
    FileKey there, dir_key;
    char dir[PATH_SIZE];
    directory_of(path, dir);
    if (!key_of_path(path, there) && key_of_path(dir, dir_key))
        note_name(Made::Created, path);
}
