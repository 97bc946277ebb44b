// A run as one transaction, seen from outside: one zelasm at a time on a
// record file (the system's lock, under any of its names), what an
// interrupted run left put back by the next run of either program, and
// what stops that: a file in the journal's place, a record file the run
// may not write, a journal that cannot be made, a file system without
// locks. The sweeps of every call are in fault_test.cpp.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every file under `dir` with its bytes, by path ("<dir>" for a directory,
// "<other>" for a FIFO).
std::map<std::string, std::string> tree(const std::string& dir, const std::string& prefix = "")
{
    std::map<std::string, std::string> files;
    const std::string names = list_dir(dir);
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find(' ', at);
        if (end == std::string::npos)
            end = names.size();
        const std::string name = names.substr(at, end - at);
        at = end + 1;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || S_ISFIFO(st.st_mode)) {
            files[prefix + name] = "<other>";
        } else if (S_ISDIR(st.st_mode)) {
            files[prefix + name] = "<dir>";
            for (const auto& [sub, bytes] : tree(path, prefix + name + "/"))
                files[sub] = bytes;
        } else {
            files[prefix + name] = read_file(path);
        }
    }
    return files;
}

// True if some process holds an open-file lock on `path`, as the system
// lists its locks (by device and inode).
bool locked(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    const std::string locks = read_file("/proc/locks");
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    for (std::size_t at = 0; (at = locks.find("OFDLCK", at)) != std::string::npos; ++at) {
        const std::size_t end = locks.find('\n', at);
        if (locks.substr(at, end - at).find(inode) != std::string::npos)
            return true;
    }
    return false;
}

// Records whose texts the listing below edits: inline ones, a prompt file
// replaced (2) and one made (4).
void make_fixture(const TempDir& dir)
{
    make_dir(dir / "P");
    write_file(dir / "P/prm2", std::string(90, 'o'));
    write_file(dir / "REC", record_file(record('0', "one") + record('0', "%P\\prm2.") + record('0', "three") +
                                        record('0', "four")));
    write_file(dir / "IN.LST", listing_line(1, '0', "ONE") + listing_line(2, '0', std::string(95, 'n')) +
                                   listing_line(3, '0', "THREE") + listing_line(4, '0', std::string(85, 'f')));
}

// The fault build's run of the listing, killed before call `k`.
RunResult killed_run(const TempDir& dir, long k)
{
    RunOptions options;
    options.env = {"ZEL_FAULT=kill:" + std::to_string(k)};
    return run_in(dir, ZELASM_FAULTS_PATH, {"IN.LST", "REC", "P"}, options);
}

// Leaves in `dir` (a fixture) what a run killed after its journal was made
// and before its commit leaves: the last such call, so that the records
// and prompt files are written and only the journal can put them back.
void leave_an_unfinished_run(const TempDir& dir)
{
    const auto before = tree(dir.path);
    for (long k = 40; k > 0; --k) {
        TempDir trial;
        for (const auto& [name, bytes] : before)
            bytes == "<dir>" ? make_dir(trial / name) : write_file(trial / name, bytes);
        // Its done mark, four bytes at 12, not yet written.
        if (killed_run(trial, k).status != 128 + SIGKILL || !file_exists(trial / "REC.$J~") ||
            read_file(trial / "REC.$J~").substr(12, 4) == "DONE")
            continue;
        if (tree(trial.path).at("REC") == before.at("REC"))
            continue;
        ASSERT_EQ(killed_run(dir, k).status, 128 + SIGKILL);
        return;
    }
    FAIL() << "no kill left a journal and changed records";
}

// After a kill between the journal and its commit, the next run of either
// program, in any mode, puts every file back as it was and says so (zelasm
// on standard output, zeldisas on standard error, its listing being
// perhaps standard output); then nothing of the journal is left, and the
// run does what it does on the old files.
TEST(Transaction, EitherProgramRollsBackAnUnfinishedRun)
{
    SKIP_UNDER_WINE("the fault build is the POSIX host's");
    const std::string said = "Rolled back the unfinished run on REC: 2 record ranges, 1 prompt file put back, "
                             "1 new prompt file removed\n";
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        bool on_stderr;
        int status;
    } cases[] = {
        {"zeldisas", ZELDISAS_PATH, {"REC", "OUT.LST"}, true, 0},
        {"zelasm -n", ZELASM_PATH, {"-n", "IN.LST", "REC", "P"}, false, 0},
        {"zelasm --check", ZELASM_PATH, {"--check", "IN.LST", "REC", "P"}, false, 0},
        {"zelasm", ZELASM_PATH, {"IN.LST", "REC", "P"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_fixture(dir);
        const auto before = tree(dir.path);
        leave_an_unfinished_run(dir);
        ASSERT_NE(tree(dir.path), before);
        RunResult r = run_in(dir, c.program, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE((c.on_stderr ? r.err : r.out).find(said), std::string::npos) << r.out << r.err;
        EXPECT_EQ((c.on_stderr ? r.out : r.err).find("Rolled back"), std::string::npos);
        auto after = tree(dir.path);
        if (c.name == std::string("zeldisas")) {
            TempDir fresh;
            make_fixture(fresh);
            ASSERT_EQ(zeldisas(fresh, {"REC", "OUT.LST"}).status, 0);
            EXPECT_EQ(after["OUT.LST"], read_file(fresh / "OUT.LST"));
            after.erase("OUT.LST");
        }
        if (c.name == std::string("zelasm")) {
            // Rolled back, then run whole: as a run on the old files leaves them.
            TempDir fresh;
            make_fixture(fresh);
            ASSERT_EQ(zelasm(fresh, {"IN.LST", "REC", "P"}).status, 0);
            EXPECT_EQ(after, tree(fresh.path));
            continue;
        }
        EXPECT_EQ(after, before);
    }
}

// Another run holds the record file: the first zelasm, stopped where it
// opens its listing (a FIFO no one writes yet), holds the lock it took
// before it read anything. A second zelasm stops at once, under any name
// of the file (a link, another case); zeldisas, -n and --check stop too;
// nothing changes, and the first run, let go, finishes.
TEST(Transaction, ASecondRunStopsAtOnce)
{
    SKIP_UNDER_WINE("FIFOs are the POSIX host's");
    TempDir dir;
    make_fixture(dir);
    ASSERT_EQ(symlink("REC", (dir / "LINK").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "HELD.LST").c_str(), 0600), 0);
    const auto before = tree(dir.path);
    const int first = start_program(ZELASM_PATH, {"HELD.LST", "REC", "P"}, dir.path);
    // It holds the lock once the system shows one on the record file; no
    // other run looks before, lest it take the lock first.
    for (int i = 0; i < 1000 && !locked(dir / "REC"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(locked(dir / "REC"));
    RunResult second = zelasm(dir, {"IN.LST", "REC", "P"});
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.out, ASM_BANNER + "Record file REC is being changed by another run\n");
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {"a link", ZELASM_PATH, {"IN.LST", "LINK", "P"}, ASM_BANNER + "Record file LINK is being changed by another run\n"},
        {"another case", ZELASM_PATH, {"IN.LST", "rec", "P"}, ASM_BANNER + "Record file rec is being changed by another run\n"},
        {"-n", ZELASM_PATH, {"-n", "IN.LST", "REC", "P"}, ASM_BANNER + "Record file REC is in use by another run\n"},
        {"--check", ZELASM_PATH, {"--check", "IN.LST", "REC", "P"}, ASM_BANNER + "Record file REC is in use by another run\n"},
        {"zeldisas", ZELDISAS_PATH, {"REC", "OUT.LST"}, DIS_BANNER + "Record file REC is in use by another run\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run_in(dir, c.program, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(tree(dir.path), before);
    // Let the first run go on (it waits at the FIFO, which it opened).
    const int fifo = open((dir / "HELD.LST").c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    const std::string listing = read_file(dir / "IN.LST");
    ASSERT_EQ(write(fifo, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
    close(fifo);
    EXPECT_EQ(wait_program(first), 0);
    EXPECT_EQ(read_file(dir / "P/prm2"), std::string(95, 'n'));
}

// A run refused the lock stops there, saying so, before it judges the
// file (here a text file, which a run would call no record file) and
// before zeldisas makes a listing. (That the lock comes before the first
// read is seen in the system calls: Durability.TheLockComesBeforeTheRecordFileIsRead.)
TEST(Transaction, ARunRefusedTheLockStopsThere)
{
    SKIP_UNDER_WINE("the fault build is the POSIX host's");
    TempDir dir;
    write_file(dir / "REC", std::string(400, '\n'));
    write_file(dir / "IN.LST", listing_line(1, '0', "x"));
    RunOptions busy;
    busy.env = {"ZEL_FAULT=busy-lock:1"};
    RunResult r = run_in(dir, ZELASM_FAULTS_PATH, {"IN.LST", "REC", "P"}, busy);
    EXPECT_EQ(r.out, ASM_BANNER + "Record file REC is being changed by another run\n");
    EXPECT_EQ(r.status, 2);
    r = run_in(dir, ZELDISAS_FAULTS_PATH, {"REC", "OUT.LST"}, busy);
    EXPECT_EQ(r.out, DIS_BANNER + "Record file REC is in use by another run\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(file_exists(dir / "OUT.LST"));
}

// On a file system without locks both programs warn and go on.
TEST(Transaction, AFileSystemWithoutLocksWarns)
{
    SKIP_UNDER_WINE("the fault build is the POSIX host's");
    TempDir dir;
    make_fixture(dir);
    RunOptions no_locks;
    no_locks.env = {"ZEL_FAULT=fail-lock:1"};
    const std::string warning =
        "Warning: record file REC cannot be locked here: a run at the same time may interleave with this one\n";
    RunResult r = run_in(dir, ZELASM_FAULTS_PATH, {"IN.LST", "REC", "P"}, no_locks);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(read_file(dir / "P/prm4"), std::string(85, 'f'));
    r = run_in(dir, ZELDISAS_FAULTS_PATH, {"REC", "OUT.LST"}, no_locks);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, warning);
}

// What stands in the journal's place and is not this record file's
// journal (bytes of no journal, or the journal of another record file
// copied from elsewhere) stops either program
// before anything is read or written, and is left where it is.
TEST(Transaction, AFileInTheJournalsPlaceStopsTheRun)
{
    for (const bool other_records : {false, true}) {
        // Another record file's journal is left by the fault build, the POSIX host's.
        if (other_records && under_wine())
            continue;
        SCOPED_TRACE(other_records ? "another record file's journal" : "a file of no journal");
        TempDir dir;
        make_fixture(dir);
        if (other_records) {
            // Another REC's run, cut off: its journal is not this REC's.
            TempDir other;
            make_fixture(other);
            leave_an_unfinished_run(other);
            write_file(dir / "REC.$J~", read_file(other / "REC.$J~"));
        } else {
            write_file(dir / "REC.$J~", "notes of mine\n");
        }
        const auto before = tree(dir.path);
        const std::string journal = (dir / "REC.$J~");
        const std::string said = " stands where the journal of REC goes, and is not its journal: move it away, then "
                                 "run again\n";
        RunResult r = zelasm(dir, {"IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, 2);
        if (under_wine()) {
            // The journal's path as the Windows host names it, on a drive
            // of Wine's choosing: Z:\tmp\zeltest.N\REC.$J~.
            std::string windows = journal;
            std::replace(windows.begin(), windows.end(), '/', '\\');
            const std::size_t at = ASM_BANNER.size();
            EXPECT_EQ(r.out.substr(0, at), ASM_BANNER);
            EXPECT_TRUE(r.out.size() > at + 2 && r.out[at + 1] == ':' && r.out.substr(at + 2) == windows + said)
                << r.out;
        } else {
            EXPECT_EQ(r.out, ASM_BANNER + journal + said);
        }
        r = zeldisas(dir, {"REC", "OUT.LST"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(" is not its journal"), std::string::npos) << r.err;
        EXPECT_EQ(tree(dir.path), before);
    }
}

// Run as a user who may not write the record file, a journal left behind
// is neither listed nor planned over: the run stops and says what to do.
// Where the record file's directory takes no new file, no journal can be
// made: the run says so and goes on.
TEST(Transaction, APermissionKeepsTheJournalOrStopsIt)
{
    SKIP_UNDER_WINE("modes are the POSIX host's");
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as another user";
    const int nobody = 65534;
    TempDir programs;
    chmod(programs.path.c_str(), 0755);
    {
        TempDir dir;
        make_fixture(dir);
        leave_an_unfinished_run(dir);
        const auto before = tree(dir.path);
        chmod(dir.path.c_str(), 0777);
        chmod((dir / "REC").c_str(), 0644);
        std::string why;
        const std::string program = program_for_user(nobody, ZELDISAS_PATH, dir.path, programs.path, why);
        ASSERT_FALSE(program.empty()) << why;
        RunOptions as_nobody;
        as_nobody.user = nobody;
        RunResult r = run_in(dir, program, {"REC", "OUT.LST"}, as_nobody);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Record file REC holds an unfinished run that only a run that may write it can put "
                             "back"),
                  std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(tree(dir.path), before);
    }
    {
        TempDir dir;
        make_fixture(dir);
        for (const std::string name : {"REC", "IN.LST", "P/prm2"})
            chmod((dir / name).c_str(), 0666);
        chmod((dir / "P").c_str(), 0777);
        chmod(dir.path.c_str(), 0755);
        std::string why;
        const std::string program = program_for_user(nobody, ZELASM_PATH, dir.path, programs.path, why);
        ASSERT_FALSE(program.empty()) << why;
        RunOptions as_nobody;
        as_nobody.user = nobody;
        RunResult r = run_in(dir, program, {"IN.LST", "REC", "P"}, as_nobody);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "Warning: no journal can be kept beside REC: a power cut or a kill during this run may "
                         "leave part of it\n");
        EXPECT_EQ(read_file(dir / "P/prm4"), std::string(85, 'f'));
        EXPECT_FALSE(file_exists(dir / "REC.$J~"));
    }
}

} // namespace
