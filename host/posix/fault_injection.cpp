// The fault layer of the test build (see fault_injection.h): counts the
// calls that decide what reaches the disk, fails the one chosen, or cuts
// the power before one.
//
// A power cut loses what was never flushed. The model, simple on purpose:
// - Every change to a file's bytes or size since the file's last flush
//   (write, pwrite, truncate) is undone: this layer saves the bytes under
//   each change before it is made, and reads and writes them through a
//   descriptor of its own on the file. A file ends where it ended at its
//   last flush, so a file made in the run and never flushed is empty.
// - With tearing, what was written (write or pwrite) is undone sector by
//   sector (512 bytes from the file's start): a sector chosen to survive
//   keeps every byte written to it since the flush, the others get their
//   old bytes back, and bytes past the old size that do not survive read
//   as zeros; the file ends where the last byte that survived, or its old
//   size, ends. A file never flushed keeps the sectors that survived, with
//   zeros between. A truncate is undone whole all the same: the bytes it
//   cut off come back, except those a later write put into a sector that
//   survives.
// - A name made (exclusive create, link of an unnamed file, a second name
//   given to a file, rename) or removed (unlink) in a directory since that
//   directory's last flush is undone, newest first: a created or linked
//   name is removed; a renamed file goes back to its old name, and the
//   file it replaced is put back; a removed name is given back to its
//   file. This layer keeps a file that a rename replaced or an unlink
//   removed reachable under a hidden name beside it (.zel-fault-backup.N)
//   until the change is durable or the run ends.
// A flush is fsync of a file or of a directory; syncfs flushes every file
// and directory on the file system. Removing a name with sys_remove (a
// cleanup's, safe in a signal handler) and making a directory take effect
// at once and are never undone; a lock ends with the run and leaves
// nothing to undo. A call let through is taken to succeed, except that an
// exclusive create or a link onto a name that exists, a link or a rename
// of one that does not, and an unlink of a directory or of a name that is
// not there are taken to fail.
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

enum Kind { WRITE, FLUSH, NAME, LOCK, KINDS };
const int FAIL_ERRNO[KINDS] = {ENOSPC, EIO, EIO, ENOLCK};

struct Plan {
    long fail_at[KINDS] = {};
    long busy_lock_at = 0;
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

// The files the run changed, in the order it first changed each; `fd` is
// this layer's descriptor on the file while it has changes not flushed,
// -1 otherwise.
struct Changed {
    FileKey file;
    int fd;
};
constexpr int MAX_CHANGED = 8192;
Changed changed[MAX_CHANGED];
int changed_count = 0;

// Each change since its file's last flush, oldest first: `length` bytes
// written at `offset`, or a truncate to size `offset`; with the bytes the
// file held under it (for a truncate, those it cut off).
struct Undo {
    int file;             // the file's entry in `changed`
    bool truncate;
    long offset;
    std::size_t length;   // bytes written; 0 for a truncate
    long size_before;
    std::size_t saved;    // old bytes kept, in `arena` from `at`
    std::size_t at;
};
constexpr int MAX_UNDO = 16384;
Undo undos[MAX_UNDO];
int undo_count = 0;
unsigned char arena[1 << 24];
std::size_t arena_used = 0;

// Names made or removed since their directory's last flush, oldest first.
enum class Made { Created, Linked, Renamed, Unlinked };
struct NameChange {
    Made how;
    FileKey dir;
    char path[PATH_SIZE];
    char from[PATH_SIZE];     // Renamed: the old name
    char backup[PATH_SIZE];   // the file replaced or unlinked, where it is kept; "" if none
};
constexpr int MAX_NAMES = 512;
NameChange names[MAX_NAMES];
int name_count = 0;
long backups_made = 0;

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
        else if ((k = number_after(item, "fail-lock:")))
            p.fail_at[LOCK] = k;
        else if ((k = number_after(item, "busy-lock:")))
            p.busy_lock_at = k;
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
// run that ended) before the call `before`, then `more` if not nullptr,
// then the locks taken, if any.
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
    if (p.count[LOCK])
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "locks %ld\n", p.count[LOCK]);
    int fd = open(p.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, text, static_cast<std::size_t>(n)) != n)
        broken("cannot write the report");
    close(fd);
}

// A file is flushed: its data (and, with `whole_device`, that of every file
// and directory on its file system) survives a cut.
void flushed(const FileKey& key, bool whole_device)
{
    auto covers = [&](const FileKey& k) { return whole_device ? k.dev == key.dev : same(k, key); };
    int kept = 0;
    for (int i = 0; i < undo_count; ++i)
        if (!covers(changed[undos[i].file].file))
            undos[kept++] = undos[i];
    undo_count = kept;
    if (undo_count == 0)
        arena_used = 0;
    for (int i = 0; i < changed_count; ++i) {
        if (changed[i].fd >= 0 && covers(changed[i].file)) {
            close(changed[i].fd);
            changed[i].fd = -1;
        }
    }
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
    return c;
}

// Keeps the file `path` names reachable under a hidden name beside it,
// for a cut to put back.
void keep_backup(NameChange& c, const char* path)
{
    char dir[PATH_SIZE];
    directory_of(path, dir);
    if (std::snprintf(c.backup, PATH_SIZE, "%s/.zel-fault-backup.%ld", dir, ++backups_made) >= int(PATH_SIZE))
        broken("path too long");
    if (linkat(AT_FDCWD, path, AT_FDCWD, c.backup, 0) != 0)
        broken("cannot keep a file a name is taken from");
}

constexpr long SECTOR = 512;

std::uint64_t mix(std::uint64_t x)
{
    // The finalizer of splitmix64.
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    return x ^ (x >> 31);
}

// Whether sector `sector` of the file changed[`file`] keeps, at the cut,
// what was written to it since the file's last flush: never without
// tearing; with it, by the seed, the order the run first changed the file
// in and the sector, so that the same seed on the same run makes the same
// choice.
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

// Puts the old bytes saved under `u` back from `from` up to `to`; zeros
// where the file held none.
void put_back(const Undo& u, long from, long to)
{
    static const unsigned char zeros[SECTOR] = {};
    const int fd = changed[u.file].fd;
    const long saved_end = u.offset + static_cast<long>(u.saved);
    const long old_to = std::min(to, saved_end);
    if (from < old_to)
        write_all_at(fd, arena + u.at + (from - u.offset), static_cast<std::size_t>(old_to - from), from);
    for (long at = std::max(from, saved_end); at < to; at += SECTOR)
        write_all_at(fd, zeros, static_cast<std::size_t>(std::min(SECTOR, to - at)), at);
}

// Undoes the write undos[`i`] in each sector the cut does not keep.
void revert_write(int i)
{
    const Undo& u = undos[i];
    const long end = u.offset + static_cast<long>(u.length);
    for (long s = u.offset / SECTOR; s * SECTOR < end; ++s)
        if (!sector_kept(u.file, s))
            put_back(u, std::max(u.offset, s * SECTOR), std::min(end, (s + 1) * SECTOR));
}

// Undoes the truncate undos[`i`]: the bytes it cut off come back, but for
// those a later write put into a sector the cut keeps.
void revert_truncate(int i)
{
    const Undo& u = undos[i];
    const long end = u.offset + static_cast<long>(u.saved);
    for (long s = u.offset / SECTOR; s * SECTOR < end; ++s) {
        const long base = s * SECTOR;
        const long from = std::max(u.offset, base), to = std::min(end, base + SECTOR);
        bool later[SECTOR] = {};
        for (int j = i + 1; j < undo_count && sector_kept(u.file, s); ++j) {
            const Undo& w = undos[j];
            if (w.file != u.file || w.truncate)
                continue;
            for (long b = std::max(from, w.offset); b < std::min(to, w.offset + static_cast<long>(w.length)); ++b)
                later[b - base] = true;
        }
        for (long b = from; b < to;) {
            long e = b;
            while (e < to && !later[e - base])
                ++e;
            if (b < e)
                put_back(u, b, e);
            b = e + 1;
        }
    }
}

// Gives each file changed since its last flush the size it has after the
// cut: its size then, or the end of the last byte written that survives.
void cut_sizes()
{
    for (int f = 0; f < changed_count; ++f) {
        long size = -1;
        for (int i = 0; i < undo_count; ++i) {
            const Undo& u = undos[i];
            if (u.file != f)
                continue;
            if (size < 0)
                size = u.size_before;
            const long end = u.offset + static_cast<long>(u.length);
            for (long s = u.offset / SECTOR; !u.truncate && s * SECTOR < end; ++s)
                if (sector_kept(f, s))
                    size = std::max(size, std::min(end, (s + 1) * SECTOR));
        }
        if (size >= 0 && ftruncate(changed[f].fd, size) != 0)
            broken("cannot put the old size back");
    }
}

// "sectors kept S of T": of the sectors written since their file's last
// flush, how many the cut keeps.
void count_sectors(char* text, std::size_t size)
{
    long kept = 0, total = 0;
    for (int i = 0; i < undo_count; ++i) {
        const Undo& u = undos[i];
        const long end = u.offset + static_cast<long>(u.length);
        for (long s = u.offset / SECTOR; !u.truncate && s * SECTOR < end; ++s) {
            bool seen = false;
            for (int j = 0; j < i && !seen; ++j) {
                const Undo& v = undos[j];
                seen = v.file == u.file && !v.truncate && s >= v.offset / SECTOR &&
                       s <= (v.offset + static_cast<long>(v.length) - 1) / SECTOR;
            }
            if (!seen) {
                ++total;
                kept += sector_kept(u.file, s);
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
    for (int i = undo_count - 1; i >= 0; --i) {
        if (undos[i].truncate)
            revert_truncate(i);
        else
            revert_write(i);
    }
    cut_sizes();
    for (int i = name_count - 1; i >= 0; --i) {
        const NameChange& c = names[i];
        bool undone = true;
        switch (c.how) {
        case Made::Created:
        case Made::Linked:
            unlink(c.path);
            break;
        case Made::Renamed:
            undone = rename(c.path, c.from) == 0 && (!c.backup[0] || rename(c.backup, c.path) == 0);
            break;
        case Made::Unlinked:
            undone = rename(c.backup, c.path) == 0;
            break;
        }
        if (!undone)
            broken("cannot undo a change of names");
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
    // The run ended whole: the files its renames replaced and its unlinks
    // removed are gone.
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

// A descriptor of this layer's own on the file `fd` is open on: opened
// anew, not a dup, so that it reads a file the run opened only to write,
// and shares no lock with the run's descriptor.
int own_descriptor(int fd)
{
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    int mine = open(proc, O_RDWR | O_CLOEXEC);
    if (mine < 0)
        broken("cannot open a file the run changes");
    // High where the limit allows, to leave the numbers the run would use
    // as they were.
    int high = fcntl(mine, F_DUPFD_CLOEXEC, 512);
    if (high >= 0) {
        close(mine);
        mine = high;
    }
    return mine;
}

// The entry in `changed` of the file `fd` is open on, with a descriptor.
int changed_index(int fd, const FileKey& key)
{
    int i = 0;
    while (i < changed_count && !same(changed[i].file, key))
        ++i;
    if (i == changed_count) {
        if (changed_count == MAX_CHANGED)
            broken("too many files changed");
        changed[changed_count++] = {key, -1};
    }
    if (changed[i].fd < 0)
        changed[i].fd = own_descriptor(fd);
    return i;
}

// Before a change to the regular file `fd` is open on: `n` bytes written
// at `offset`, or with `truncate` a truncate to size `offset`. Saves what
// a cut needs to undo it.
void note_change(int fd, bool truncate, long offset, std::size_t n)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || offset < 0 || (!truncate && n == 0))
        return; // the call fails, or changes nothing
    const long size = static_cast<long>(st.st_size);
    const int file = changed_index(fd, {st.st_dev, st.st_ino});
    const long old_end = truncate ? size : std::min(size, offset + static_cast<long>(n));
    const std::size_t old = offset < old_end ? static_cast<std::size_t>(old_end - offset) : 0;
    if (undo_count == MAX_UNDO)
        broken("too many changes between flushes");
    if (arena_used + old > sizeof arena)
        broken("too many bytes changed between flushes");
    std::size_t got = 0;
    while (got < old) {
        ssize_t r = pread(changed[file].fd, arena + arena_used + got, old - got, offset + static_cast<long>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            broken("cannot save the old bytes");
        got += static_cast<std::size_t>(r);
    }
    undos[undo_count++] = {file, truncate, offset, truncate ? 0 : n, size, old, arena_used};
    arena_used += old;
}

} // namespace

bool fault_write(int fd, std::size_t n)
{
    // The console is not a file the run writes, whatever it is redirected to.
    struct stat st;
    if (fd <= STDERR_FILENO || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    if (!let_through(WRITE, "write"))
        return false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0)
        note_change(fd, false, static_cast<long>(at), n);
    return true;
}

bool fault_write_at(int fd, long offset, std::size_t n)
{
    if (!let_through(WRITE, "pwrite"))
        return false;
    note_change(fd, false, offset, n);
    return true;
}

bool fault_truncate(int fd, long size)
{
    if (!let_through(WRITE, "truncate"))
        return false;
    note_change(fd, true, size, 0);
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

bool fault_hard_link(const char* from, const char* to)
{
    if (!let_through(NAME, "link"))
        return false;
    struct stat st;
    FileKey there;
    if (lstat(from, &st) == 0 && !S_ISDIR(st.st_mode) && !key_of_path(to, there))
        note_name(Made::Linked, to);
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
    if (key_of_path(to, there))
        keep_backup(c, to);
    return true;
}

bool fault_unlink(const char* path)
{
    if (!let_through(NAME, "unlink"))
        return false;
    struct stat st;
    if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode))
        keep_backup(note_name(Made::Unlinked, path), path);
    return true;
}

bool fault_lock()
{
    if (!let_through(LOCK, "lock"))
        return false;
    if (plan().count[LOCK] == plan().busy_lock_at) {
        errno = EAGAIN;
        return false;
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
