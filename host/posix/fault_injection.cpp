// The fault layer of the test build (see fault_injection.h): counts the
// calls that decide what reaches the disk, fails the one chosen, or cuts
// the power before one.
//
// A power cut loses what was never flushed. The model, simple on purpose:
// - Record-file bytes written with pwrite since the file's last flush get
//   their old bytes back (saved before each pwrite), and the file its old
//   size. With tearing, this holds sector by sector (512 bytes from the
//   file's start): a sector chosen to survive keeps every byte written to
//   it since the flush, the others get their old bytes back, and bytes
//   past the old size that do not survive read as zeros; the file ends
//   where the last byte that survived, or its old size, ends.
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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Kind { WRITE, FLUSH, NAME, KINDS };
const int FAIL_ERRNO[KINDS] = {ENOSPC, EIO, EIO};

struct Plan {
    long fail_at[KINDS] = {};
    long crash_at = 0;
    long tear_seed = 0; // 0: no tearing
    long kill_at = 0;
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
    int own;              // the file's entry in `own`
    long offset;
    std::size_t length;   // bytes written
    long size_before;
    std::size_t saved;    // old bytes kept, in `arena` from `at`: those the file held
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
constexpr int MAX_NAMED = 8192;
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
        else if ((k = number_after(item, "tear:")))
            p.tear_seed = k;
        else if ((k = number_after(item, "kill:")))
            p.kill_at = k;
        else
            broken("ZEL_FAULT: unknown item");
        const char* comma = std::strchr(item, ',');
        item = comma ? comma + 1 : "";
    }
    if (p.tear_seed && !p.crash_at)
        broken("ZEL_FAULT: tear needs crash");
    std::atexit(at_exit);
    return p;
}

// Read at the start, so that a run which makes none of the calls reports too.
const bool plan_read = (plan(), true);

// The report: the counts, then `event` ("crash", "killed" or nullptr for a
// run that ended) before the call `before`, then `more` if not nullptr.
void write_report(const char* event, const char* before, const char* more)
{
    const Plan& p = plan();
    if (!p.report)
        return;
    char text[256];
    int n = std::snprintf(text, sizeof text, "writes %ld flushes %ld names %ld\n", p.count[WRITE], p.count[FLUSH],
                          p.count[NAME]);
    if (event)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%s before %s\n", event, before);
    if (more)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%s", more);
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

constexpr long SECTOR = 512;

std::uint64_t mix(std::uint64_t x)
{
    // The finalizer of splitmix64.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// Whether sector `sector` of the file own[`file`] keeps, at the cut, what
// was written to it since the file's last flush: never without tearing;
// with it, by the seed, the order the run first wrote the file in and the
// sector, so that the same seed on the same run makes the same choice.
bool sector_kept(int file, long sector)
{
    const Plan& p = plan();
    if (!p.tear_seed)
        return false;
    std::uint64_t x = mix(static_cast<std::uint64_t>(p.tear_seed));
    x = mix(x ^ static_cast<std::uint64_t>(file));
    return mix(x ^ static_cast<std::uint64_t>(sector)) & 1;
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

// Puts the old bytes under `u` back in each sector of it that the cut does
// not keep; where the file held none, zeros.
void revert(const Undo& u)
{
    static const unsigned char zeros[SECTOR] = {};
    const int fd = own[u.own].fd;
    const long end = u.offset + static_cast<long>(u.length);
    const long saved_end = u.offset + static_cast<long>(u.saved);
    for (long s = u.offset / SECTOR; s * SECTOR < end; ++s) {
        if (sector_kept(u.own, s))
            continue;
        const long from = std::max(u.offset, s * SECTOR);
        const long to = std::min(end, (s + 1) * SECTOR);
        const long old_to = std::min(to, saved_end);
        if (from < old_to)
            write_all_at(fd, arena + u.at + (from - u.offset), static_cast<std::size_t>(old_to - from), from);
        const long zero_from = std::max(from, saved_end);
        if (zero_from < to)
            write_all_at(fd, zeros, static_cast<std::size_t>(to - zero_from), zero_from);
    }
}

// Gives each file written in place the size it has after the cut: its size
// at its last flush, or the end of the last byte kept past it.
void cut_sizes()
{
    for (int f = 0; f < own_count; ++f) {
        long size = -1;
        for (int i = 0; i < undo_count; ++i) {
            const Undo& u = undos[i];
            if (u.own != f)
                continue;
            if (size < 0)
                size = u.size_before;
            const long end = u.offset + static_cast<long>(u.length);
            for (long s = u.offset / SECTOR; s * SECTOR < end; ++s)
                if (sector_kept(f, s))
                    size = std::max(size, std::min(end, (s + 1) * SECTOR));
        }
        if (size >= 0 && ftruncate(own[f].fd, size) != 0)
            broken("cannot put the old size back");
    }
}

// "sectors kept S of T": of the sectors written in place since their
// file's last flush, how many the cut keeps.
void count_sectors(char* text, std::size_t size)
{
    long kept = 0, total = 0;
    for (int i = 0; i < undo_count; ++i) {
        const Undo& u = undos[i];
        const long end = u.offset + static_cast<long>(u.length);
        for (long s = u.offset / SECTOR; s * SECTOR < end; ++s) {
            bool seen = false;
            for (int j = 0; j < i && !seen; ++j) {
                const Undo& v = undos[j];
                seen = v.own == u.own && v.length > 0 && s >= v.offset / SECTOR &&
                       s <= (v.offset + static_cast<long>(v.length) - 1) / SECTOR;
            }
            if (!seen) {
                ++total;
                kept += sector_kept(u.own, s);
            }
        }
    }
    std::snprintf(text, size, "sectors kept %ld of %ld\n", kept, total);
}

// What a power cut leaves, then the end of the run.
[[noreturn]] void power_cut(const char* before)
{
    char sectors[64];
    count_sectors(sectors, sizeof sectors);
    for (int i = undo_count - 1; i >= 0; --i)
        revert(undos[i]);
    cut_sizes();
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
    write_report("crash", before, plan().tear_seed ? sectors : nullptr);
    _exit(FAULT_CRASH_STATUS);
}

// The end of a run killed with SIGKILL: only this layer's own files go.
[[noreturn]] void killed(const char* before)
{
    for (int i = 0; i < name_count; ++i)
        if (names[i].backup[0])
            unlink(names[i].backup);
    write_report("killed", before, nullptr);
    std::raise(SIGKILL);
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
    write_report(nullptr, nullptr, nullptr);
}

// Counts a call of `kind`; cuts the power before it if it is the one
// chosen for that, and returns false if it is the one to fail.
bool let_through(Kind kind, const char* what)
{
    Plan& p = plan();
    ++p.count[kind];
    if (++p.total == p.crash_at)
        power_cut(what);
    if (p.total == p.kill_at)
        killed(what);
    if (p.count[kind] == p.fail_at[kind]) {
        errno = FAIL_ERRNO[kind];
        return false;
    }
    return true;
}

// The entry in `own` of the file `fd` is open on, made at its first pwrite.
int own_index(int fd, const FileKey& key)
{
    for (int i = 0; i < own_count; ++i)
        if (same(own[i].file, key))
            return i;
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
    return own_count - 1;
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
    undos[undo_count++] = {key, own_index(fd, key), offset, n, size, old, arena_used};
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
