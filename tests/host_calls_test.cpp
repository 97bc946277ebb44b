// The host's calls for a rollback journal: truncating an open file,
// removing a name, a second name for a file, resolving a path, and the
// lock on an open file. Built twice: over the POSIX host on a temporary
// directory, and with ZEL_MEMORY_HOST over the memory host, which must
// give the same results. The POSIX build also runs the calls over the
// fault host (host_calls_program.cpp, ZEL_FAULT) and checks what a power
// cut, a kill or a failed call leaves.
#include "../host/system.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef ZEL_MEMORY_HOST
#include "../host/memory/file_system.h"
#else
#include "../host/posix/fault_injection.h"
#include "run_program.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#endif

namespace {

// A directory of the test's own: a temporary one, or /t on the memory host.
struct Root {
#ifdef ZEL_MEMORY_HOST
    Root()
    {
        memory_reset();
        sys_make_directory("/t");
    }
    std::string path = "/t";
#else
    TempDir dir;
    std::string path = dir.path;
#endif
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Makes `path` a file holding `bytes`, through the host.
void put(const std::string& path, const std::string& bytes)
{
    const int fd = sys_create_exclusive(path.c_str(), 0666);
    ASSERT_GE(fd, 0) << path;
    EXPECT_TRUE(sys_write_all(fd, bytes.data(), bytes.size()));
    sys_close(fd);
}

// What the file `path` holds, through the host; "<none>" if it cannot be read.
std::string get(const std::string& path)
{
    const int fd = sys_open_read(path.c_str());
    if (fd < 0)
        return "<none>";
    std::string bytes;
    char piece[4096];
    for (long n; (n = sys_read(fd, piece, sizeof piece)) > 0;)
        bytes.append(piece, static_cast<std::size_t>(n));
    sys_close(fd);
    return bytes;
}

// A truncate of a file of `length` bytes `fill` to each size in `sizes` in
// turn: what it holds after, or whether the truncate fails.
TEST(HostCalls, TruncateCutsAndExtendsWithZeros)
{
    const struct {
        const char* name;
        std::size_t length;
        std::vector<long> sizes;
        bool read_only;
        bool ok;
        std::string after;
    } cases[] = {
        {"shorter", 10, {4}, false, true, std::string(4, 'a')},
        {"to nothing", 10, {0}, false, true, ""},
        {"longer, with zeros", 10, {12}, false, true, std::string(10, 'a') + std::string(2, '\0')},
        {"the bytes cut off do not come back", 10, {4, 8}, false, true, std::string(4, 'a') + std::string(4, '\0')},
        {"within a page, across pages", 5000, {4500, 6000}, false, true,
         std::string(4500, 'a') + std::string(1500, '\0')},
        {"the same size", 10, {10}, false, true, std::string(10, 'a')},
        {"a descriptor open only to read", 10, {4}, true, false, std::string(10, 'a')},
        {"a negative size", 10, {-1}, false, false, std::string(10, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root root;
        const std::string path = root / "f";
        put(path, std::string(c.length, 'a'));
        const int fd = c.read_only ? sys_open_read(path.c_str()) : sys_open_update(path.c_str());
        ASSERT_GE(fd, 0);
        for (long size : c.sizes)
            EXPECT_EQ(sys_truncate(fd, size), c.ok) << size;
        if (c.ok) {
            EXPECT_EQ(sys_file_size(fd), c.sizes.back());
        }
        sys_close(fd);
        EXPECT_TRUE(get(path) == c.after) << get(path).size() << " bytes";
    }
}

// sys_unlink removes one name and leaves the file's other names; a name
// that is not there is gone already; a directory is no name it removes.
TEST(HostCalls, UnlinkRemovesOneName)
{
    const struct {
        const char* name;
        const char* path;
        bool ok;
        const char* left; // what f, g and d are after: "fgd" if all three remain
    } cases[] = {
        {"a file with a second name", "f", true, "gd"},
        {"its second name", "g", true, "fd"},
        {"a name never there", "h", true, "fgd"},
        {"a name in a directory not there", "x/h", true, "fgd"},
        {"a directory", "d", false, "fgd"},
        {"under a file, as if a directory", "f/h", false, "fgd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root root;
        put(root / "f", "the file");
        ASSERT_TRUE(sys_link((root / "f").c_str(), (root / "g").c_str()));
        ASSERT_TRUE(sys_make_directory((root / "d").c_str()));
        EXPECT_EQ(sys_unlink((root / c.path).c_str()), c.ok);
        const std::string left = c.left;
        for (const char* name : {"f", "g"})
            EXPECT_EQ(get(root / name), left.find(name) == std::string::npos ? "<none>" : "the file") << name;
        EXPECT_TRUE(sys_is_directory((root / "d").c_str()));
    }
}

// sys_link gives a file a second name on the same file: what is written
// through one name is read through the other, and each name outlives the
// other. It refuses a name that exists, a file not there, a directory.
TEST(HostCalls, HardLinkNamesTheSameFile)
{
    Root root;
    const std::string f = root / "f", g = root / "g";
    put(f, "first");
    ASSERT_TRUE(sys_link(f.c_str(), g.c_str()));
    EXPECT_TRUE(sys_same_file(f.c_str(), g.c_str()));
    const int fd = sys_open_update(g.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sys_write_at(fd, 0, "FIRST", 5));
    sys_close(fd);
    EXPECT_EQ(get(f), "FIRST");
    EXPECT_TRUE(sys_unlink(f.c_str()));
    EXPECT_EQ(get(g), "FIRST");

    put(f, "another");
    const struct {
        const char* name;
        std::string from, to;
    } refused[] = {
        {"onto a name that exists", f, g},
        {"from a name not there", root / "none", root / "h"},
        {"into a directory not there", f, root / "x/h"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(sys_link(r.from.c_str(), r.to.c_str()));
        EXPECT_FALSE(sys_links_unsupported());
    }
    EXPECT_EQ(get(f), "another");
    EXPECT_EQ(get(g), "FIRST");
}

// sys_resolve gives the absolute path of what a path names, its "." and
// ".." taken out, relative to the current directory or not; nothing for
// a path that names nothing or a result too long for the buffer.
TEST(HostCalls, ResolveGivesTheAbsolutePath)
{
    Root root;
    char base[4096];
    ASSERT_TRUE(sys_resolve(root.path.c_str(), base, sizeof base));
    EXPECT_EQ(base[0], '/');
    ASSERT_TRUE(sys_make_directory((root / "d").c_str()));
    ASSERT_TRUE(sys_make_directory((root / "d/e").c_str()));
    put(root / "d/f", "");
    const std::string b = base;
    const struct {
        const char* path;
        bool from_root; // relative to the root, else to d/e as the current directory
        std::string resolved;
    } cases[] = {
        {"d/f", true, b + "/d/f"},
        {"d/./e/../f", true, b + "/d/f"},
        {"d//e/", true, b + "/d/e"},
        {"d/e/..", true, b + "/d"},
        {"../f", false, b + "/d/f"},
        {".", false, b + "/d/e"},
        {"../../d/e", false, b + "/d/e"},
        {"d/none", true, ""},
        {"d/f/e", true, ""},
        {"none/..", true, ""},
    };
#ifndef ZEL_MEMORY_HOST
    const std::filesystem::path before = std::filesystem::current_path();
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(sys_change_directory(c.from_root ? root.path.c_str() : (root / "d/e").c_str()));
        char out[4096];
        const bool found = sys_resolve(c.path, out, sizeof out);
        EXPECT_EQ(found, !c.resolved.empty());
        if (found) {
            EXPECT_EQ(std::string(out), c.resolved);
        }
    }
#ifdef ZEL_MEMORY_HOST
    sys_change_directory("/");
#else
    std::filesystem::current_path(before);
#endif
    // The buffer must hold the path and its end.
    const std::string whole = b + "/d/f";
    char small[4096];
    EXPECT_FALSE(sys_resolve((root / "d/f").c_str(), small, whole.size()));
    EXPECT_TRUE(sys_resolve((root / "d/f").c_str(), small, whole.size() + 1));
}

const char* lock_name(SysLock lock)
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

// A lock needs a descriptor open for what it keeps others from: writing
// for an exclusive one, reading for a shared one. In one process, every
// lock on such a descriptor is taken.
TEST(HostCalls, ALockNeedsTheDescriptorItsKindNeeds)
{
    enum How { CREATED, READ, UPDATE, NONE };
    const struct {
        How how;
        bool exclusive;
        SysLock lock;
    } cases[] = {
        {CREATED, true, SysLock::Taken},  {CREATED, false, SysLock::Failed}, {READ, true, SysLock::Failed},
        {READ, false, SysLock::Taken},    {UPDATE, true, SysLock::Taken},    {UPDATE, false, SysLock::Taken},
        {NONE, true, SysLock::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.how) + (c.exclusive ? ", exclusive" : ", shared"));
        Root root;
        const std::string path = root / "f";
        int fd = -1;
        if (c.how == CREATED) {
            fd = sys_create_exclusive(path.c_str(), 0666);
        } else if (c.how != NONE) {
            put(path, "locked");
            fd = c.how == READ ? sys_open_read(path.c_str()) : sys_open_update(path.c_str());
        }
        ASSERT_TRUE(fd >= 0 || c.how == NONE);
        EXPECT_STREQ(lock_name(sys_lock(fd, c.exclusive)), lock_name(c.lock));
        if (fd >= 0)
            sys_close(fd);
    }
}

#ifndef ZEL_MEMORY_HOST

// --- the POSIX host alone: symbolic links, other processes, faults ---

// A symbolic link is a name like any other to sys_unlink and sys_link:
// unlinking it leaves what it points to, and linking it links the link;
// sys_resolve follows it.
TEST(HostCalls, SymbolicLinksAreNamesOfTheirOwn)
{
    Root root;
    make_dir(root / "real");
    write_file(root / "real/f", "target");
    ASSERT_EQ(symlink("real", (root / "ln").c_str()), 0);
    char base[4096], out[4096];
    ASSERT_TRUE(sys_resolve(root.path.c_str(), base, sizeof base));
    ASSERT_TRUE(sys_resolve((root / "ln/f").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(base) + "/real/f");
    ASSERT_TRUE(sys_resolve((root / "ln/../ln").c_str(), out, sizeof out));
    EXPECT_EQ(std::string(out), std::string(base) + "/real");

    ASSERT_TRUE(sys_link((root / "ln").c_str(), (root / "ln2").c_str()));
    struct stat st;
    ASSERT_EQ(lstat((root / "ln2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(sys_unlink((root / "ln").c_str()));
    EXPECT_TRUE(sys_unlink((root / "ln2").c_str()));
    EXPECT_EQ(list_dir(root.path), "real");
    EXPECT_EQ(read_file(root / "real/f"), "target");

    // A link to nothing is a name all the same.
    ASSERT_EQ(symlink("none", (root / "dangling").c_str()), 0);
    EXPECT_FALSE(sys_resolve((root / "dangling").c_str(), out, sizeof out));
    EXPECT_TRUE(sys_unlink((root / "dangling").c_str()));
    EXPECT_EQ(list_dir(root.path), "real");
}

// What a lock of another process, on a descriptor of its own on `path`,
// comes to.
SysLock lock_in_child(const std::string& path, bool exclusive)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = exclusive ? sys_open_update(path.c_str()) : sys_open_read(path.c_str());
        _exit(fd < 0 ? 100 : static_cast<int>(sys_lock(fd, exclusive)));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) < 4 ? static_cast<SysLock>(WEXITSTATUS(status))
                                                        : SysLock::Failed;
}

// Between processes, an exclusive lock keeps out every other, a shared one
// only exclusive ones; neither waits. The lock is the descriptor's: closing
// another descriptor of the same file keeps it, closing its own ends it,
// and so does the end of the process that held it.
TEST(HostCalls, LocksBetweenProcesses)
{
    const struct {
        bool held_exclusive;
        bool exclusive;
        SysLock lock;
    } cases[] = {
        {true, true, SysLock::Busy},
        {true, false, SysLock::Busy},
        {false, true, SysLock::Busy},
        {false, false, SysLock::Taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.held_exclusive ? "exclusive" : "shared") + " held, " +
                     (c.exclusive ? "exclusive" : "shared") + " asked");
        TempDir dir;
        const std::string path = dir / "f";
        write_file(path, "locked");
        const int held = sys_open_update(path.c_str());
        ASSERT_GE(held, 0);
        ASSERT_EQ(sys_lock(held, c.held_exclusive), SysLock::Taken);
        EXPECT_STREQ(lock_name(lock_in_child(path, c.exclusive)), lock_name(c.lock));
        // Another descriptor of the same file, opened and closed.
        const int other = sys_open_read(path.c_str());
        ASSERT_GE(other, 0);
        sys_close(other);
        EXPECT_STREQ(lock_name(lock_in_child(path, c.exclusive)), lock_name(c.lock));
        sys_close(held);
        EXPECT_STREQ(lock_name(lock_in_child(path, true)), "taken");
        // The child's lock went with it.
        const int again = sys_open_update(path.c_str());
        EXPECT_EQ(sys_lock(again, true), SysLock::Taken);
        sys_close(again);
    }
}

// What a run of host_calls_faults reported (see fault_injection.h).
struct Report {
    long writes = -1, flushes = -1, names = -1, locks = 0;
    std::string event, before; // "crash" or "killed", and the call it came before
    long sectors_kept = -1, sectors_written = -1;
};

Report read_report(const std::string& path)
{
    Report r;
    std::istringstream in(read_file(path));
    std::string word;
    in >> word >> r.writes >> word >> r.flushes >> word >> r.names;
    while (in >> word) {
        if (word == "sectors") {
            in >> word >> r.sectors_kept >> word >> r.sectors_written;
        } else if (word == "locks") {
            in >> r.locks;
        } else {
            r.event = word;
            in >> word >> r.before;
        }
    }
    return r;
}

struct FaultRun {
    RunResult result;
    Report report;
};

// Splits `steps` at each "; ".
std::vector<std::string> split_steps(const std::string& steps)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at <= steps.size();) {
        std::size_t end = steps.find("; ", at);
        if (end == std::string::npos)
            end = steps.size();
        out.push_back(steps.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Runs the steps in `dir`/w over the fault host with ZEL_FAULT=`faults`.
FaultRun run_calls(const TempDir& dir, const std::string& steps, const std::string& faults)
{
    const std::string report = dir / "report";
    RunOptions options;
    options.cwd = dir / "w";
    options.env = {"ZEL_FAULT=" + faults, "ZEL_FAULT_REPORT=" + report};
    FaultRun run{run_program(HOST_CALLS_FAULTS_PATH, split_steps(steps), options), {}};
    EXPECT_TRUE(file_exists(report)) << run.result.err;
    run.report = read_report(report);
    std::remove(report.c_str());
    return run;
}

// The files in `dir`, each "name=bytes", by name.
std::string files_in(const std::string& dir)
{
    std::string out;
    std::istringstream names(list_dir(dir));
    for (std::string name; names >> name;)
        out += (out.empty() ? "" : " ") + name + "=" + read_file(dir + "/" + name);
    return out;
}

// sys_unlink, sys_link, sys_truncate and sys_lock over the fault host, one
// run a case: what a cut before a call or as the run exits leaves, a kill,
// a failure of each call's kind, and what each call counts as.
TEST(FaultLayer, UnlinkLinkTruncateAndLock)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    const std::string R = std::string(300, 'o') + std::string(300, 'O'); // R's bytes at the start
    const struct {
        const char* name;
        const char* steps;
        const char* faults;
        int status;
        const char* out;      // the words printed, "" where not checked
        const char* before;   // the call a cut or a kill came before, "" for none
        long writes, flushes, names, locks;
        std::string files;    // files_in after
    } cases[] = {
        // sys_unlink: a name operation; undone at a cut until its directory is flushed.
        {"an unlink, cut before", "unlink R", "crash:1", FAULT_CRASH_STATUS, "", "unlink", 0, 0, 1, 0, "R=" + R},
        {"an unlink, cut after", "unlink R", "crash:2", FAULT_CRASH_STATUS, "ok ", "exit", 0, 0, 1, 0, "R=" + R},
        {"an unlink made durable", "unlink R; syncdir .", "crash:3", FAULT_CRASH_STATUS, "ok ok ", "exit", 0, 1, 1,
         0, ""},
        {"an unlink, the run ends", "unlink R", "", 0, "ok ", "", 0, 0, 1, 0, ""},
        {"an unlink fails", "unlink R", "fail-name:1", 0, "failed ", "", 0, 0, 1, 0, "R=" + R},
        {"an unlink of a name not there", "unlink S", "crash:2", FAULT_CRASH_STATUS, "ok ", "exit", 0, 0, 1, 0,
         "R=" + R},
        {"an unlink of a file changed since its flush", "open R; pwrite R 0 600 n; unlink R", "crash:3",
         FAULT_CRASH_STATUS, "ok ok ok ", "exit", 1, 0, 1, 0, "R=" + R},
        {"an unlink of a second name", "link R S; syncdir .; unlink R", "crash:4", FAULT_CRASH_STATUS, "ok ok ok ",
         "exit", 0, 1, 2, 0, "R=" + R + " S=" + R},
        // sys_link: a name operation; the second name is lost until its directory is flushed.
        {"a second name, cut after", "link R S", "crash:2", FAULT_CRASH_STATUS, "ok ", "exit", 0, 0, 1, 0,
         "R=" + R},
        {"a second name made durable", "link R S; syncdir .", "crash:3", FAULT_CRASH_STATUS, "ok ok ", "exit", 0, 1,
         1, 0, "R=" + R + " S=" + R},
        {"a second name fails", "link R S", "fail-name:1", 0, "failed ", "", 0, 0, 1, 0, "R=" + R},
        // sys_truncate: a write; undone at a cut until the file is flushed.
        {"a truncate, cut before", "open R; truncate R 100", "crash:1", FAULT_CRASH_STATUS, "ok ", "truncate", 1, 0,
         0, 0, "R=" + R},
        {"a truncate, cut after", "open R; truncate R 100", "crash:2", FAULT_CRASH_STATUS, "ok ok ", "exit", 1, 0, 0,
         0, "R=" + R},
        {"a truncate made durable", "open R; truncate R 100; sync R", "crash:3", FAULT_CRASH_STATUS, "ok ok ok ",
         "exit", 1, 1, 0, 0, "R=" + R.substr(0, 100)},
        {"a truncate longer, cut after", "open R; truncate R 5000", "crash:2", FAULT_CRASH_STATUS, "ok ok ", "exit",
         1, 0, 0, 0, "R=" + R},
        {"a truncate fails", "open R; truncate R 100", "fail-write:1", 0, "ok failed ", "", 1, 0, 0, 0, "R=" + R},
        {"a rollback: truncate, write, cut", "open R; truncate R 0; pwrite R 0 200 n; write R 50 m", "crash:4",
         FAULT_CRASH_STATUS, "ok ok ok ok ", "exit", 3, 0, 0, 0, "R=" + R},
        {"a rollback made durable", "open R; truncate R 0; pwrite R 0 200 n; sync R", "crash:4", FAULT_CRASH_STATUS,
         "ok ok ok ok ", "exit", 2, 1, 0, 0, "R=" + std::string(200, 'n')},
        // A file written only to, its head written again in place, as a journal is.
        {"a journal's head, cut after", "create J; write J 1024 a; sync J; syncdir .; pwrite J 0 512 d", "crash:5",
         FAULT_CRASH_STATUS, "ok ok ok ok ok ", "exit", 2, 2, 0, 0, "J=" + std::string(1024, 'a') + " R=" + R},
        {"a journal's head made durable", "create J; write J 1024 a; sync J; syncdir .; pwrite J 0 512 d; sync J",
         "crash:6", FAULT_CRASH_STATUS, "ok ok ok ok ok ok ", "exit", 2, 3, 0, 0,
         "J=" + std::string(512, 'd') + std::string(512, 'a') + " R=" + R},
        // A file made in the run: its name lost until its directory is
        // flushed, its bytes until it is.
        {"a new file, no flush", "create J; write J 700 a", "crash:2", FAULT_CRASH_STATUS, "ok ok ", "exit", 1, 0, 0,
         0, "R=" + R},
        {"a new file, its name flushed", "create J; syncdir .; write J 700 a", "crash:3", FAULT_CRASH_STATUS,
         "ok ok ok ", "exit", 1, 1, 0, 0, "J= R=" + R},
        {"a file flushed, then written", "create J; write J 300 a; sync J; syncdir .; write J 300 b", "crash:5",
         FAULT_CRASH_STATUS, "ok ok ok ok ok ", "exit", 2, 2, 0, 0, "J=" + std::string(300, 'a') + " R=" + R},
        // sys_lock: counted on its own; fails as asked.
        {"a lock, cut before", "open R; lock R exclusive", "crash:1", FAULT_CRASH_STATUS, "ok ", "lock", 0, 0, 0, 1,
         "R=" + R},
        {"a lock, killed before", "open R; lock R exclusive", "kill:1", 128 + SIGKILL, "ok ", "lock", 0, 0, 0, 1,
         "R=" + R},
        {"a lock, then a write, killed before it", "open R; lock R exclusive; pwrite R 0 10 n", "kill:2",
         128 + SIGKILL, "ok taken ", "pwrite", 1, 0, 0, 1, "R=" + R},
        {"no locks on the file system", "open R; lock R exclusive; lock R shared", "fail-lock:1", 0,
         "ok unsupported taken ", "", 0, 0, 0, 2, "R=" + R},
        {"another process's lock", "open R; lock R exclusive; lock R shared", "busy-lock:2", 0, "ok taken busy ", "",
         0, 0, 0, 2, "R=" + R},
        {"the lock a run takes", "open R; lock R shared", "", 0, "ok taken ", "", 0, 0, 0, 1, "R=" + R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.steps + (*c.faults ? ", ZEL_FAULT=" : "") + c.faults);
        TempDir dir;
        make_dir(dir / "w");
        write_file(dir / "w/R", R);
        FaultRun run = run_calls(dir, c.steps, c.faults);
        EXPECT_EQ(run.result.status, c.status) << run.result.err;
        if (*c.out) {
            EXPECT_EQ(run.result.out, c.out);
        }
        EXPECT_EQ(run.report.before, c.before);
        EXPECT_EQ(run.report.event, !*c.before ? "" : c.status == FAULT_CRASH_STATUS ? "crash" : "killed");
        EXPECT_EQ(run.report.writes, c.writes);
        EXPECT_EQ(run.report.flushes, c.flushes);
        EXPECT_EQ(run.report.names, c.names);
        EXPECT_EQ(run.report.locks, c.locks);
        // No file of the fault layer's own is left.
        EXPECT_TRUE(files_in(dir / "w") == c.files) << files_in(dir / "w").substr(0, 200);
    }
}

// What a cut that keeps the sectors in `mask` (bit i: written[i]) leaves of
// a file that held `before` at its last flush and `after` when the power
// went: a sector kept holds what the run wrote there, the rest what the
// file held at the flush, zeros past its end; the file ends where it did
// at the flush or where the last byte kept ends.
std::string torn(const std::string& before, const std::string& after, const std::vector<long>& written,
                 unsigned mask)
{
    std::set<long> kept;
    std::size_t size = before.size();
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (mask & (1u << i)) {
            kept.insert(written[i]);
            size = std::max(size, std::min(after.size(), static_cast<std::size_t>(written[i] + 1) * 512));
        }
    }
    std::string bytes(size, '\0');
    for (std::size_t p = 0; p < size; ++p) {
        if (kept.count(static_cast<long>(p / 512)) && p < after.size())
            bytes[p] = after[p];
        else if (p < before.size())
            bytes[p] = before[p];
    }
    return bytes;
}

// A cut with tearing (tear:SEED) as the run exits, over many seeds: each
// sector written since the file's last flush, by write or by pwrite, keeps
// what was written or loses it whole; a truncate is undone all the same;
// the report counts the sectors written and kept; and the seeds between
// them keep some sectors and lose others.
TEST(FaultLayer, TearingTakesEveryFileWrittenSectorBySector)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    constexpr long SEEDS = 64;
    const std::string old(2048, 'o');
    const struct {
        const char* name;
        const char* steps;
        const char* file;
        std::string before, after;
        std::vector<long> written; // the sectors written since the flush
    } cases[] = {
        {"a new file written in sequence, never flushed", "create J; syncdir .; write J 700 x; write J 700 y", "J", "",
         std::string(700, 'x') + std::string(700, 'y'), {0, 1, 2}},
        {"a file written in place", "open R; pwrite R 100 1000 n", "R", old,
         std::string(100, 'o') + std::string(1000, 'n') + std::string(948, 'o'), {0, 1, 2}},
        {"cut to nothing, then written", "open R; truncate R 0; pwrite R 0 700 n", "R", old, std::string(700, 'n'),
         {0, 1}},
        {"a journal's head rewritten, then the journal removed",
         "create J; write J 1024 a; sync J; syncdir .; pwrite J 0 512 d; unlink J", "J", std::string(1024, 'a'),
         std::string(512, 'd') + std::string(512, 'a'), {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.steps);
        TempDir clean;
        make_dir(clean / "w");
        write_file(clean / "w/R", old);
        const Report whole = run_calls(clean, c.steps, "").report;
        const long calls = whole.writes + whole.flushes + whole.names + whole.locks;
        std::set<unsigned> masks;
        for (long seed = 1; seed <= SEEDS; ++seed) {
            SCOPED_TRACE("tear:" + std::to_string(seed));
            TempDir dir;
            make_dir(dir / "w");
            write_file(dir / "w/R", old);
            FaultRun run = run_calls(dir, c.steps, "crash:" + std::to_string(calls + 1) + ",tear:" + std::to_string(seed));
            ASSERT_EQ(run.result.status, FAULT_CRASH_STATUS) << run.result.err;
            ASSERT_EQ(run.report.before, "exit");
            EXPECT_EQ(run.report.sectors_written, static_cast<long>(c.written.size()));
            const std::string bytes = read_file(dir / ("w/" + std::string(c.file)));
            unsigned found = 1u << c.written.size();
            for (unsigned mask = 0; mask < 1u << c.written.size() && found > mask; ++mask)
                if (bytes == torn(c.before, c.after, c.written, mask))
                    found = mask;
            ASSERT_LT(found, 1u << c.written.size()) << "no choice of sectors leaves " << bytes.size() << " bytes";
            EXPECT_EQ(__builtin_popcount(found), run.report.sectors_kept);
            masks.insert(found);
            EXPECT_EQ(list_dir(dir / "w"), c.file == std::string("R") ? "R" : "J R");
        }
        // Every choice showed up, over this many seeds.
        EXPECT_EQ(masks.size(), 1u << c.written.size());
    }
}

#endif

} // namespace
