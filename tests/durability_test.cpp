// The order in which writes reach the disk, seen in the system calls the
// programs make (strace): a prompt reference is written only after its
// prompt file's data and name are durable, and the record file and a new
// listing are flushed before the run ends or the listing is put in place.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// The traced system calls of a run, one line each, in order.
std::vector<std::string> traced_calls(const TempDir& dir, const char* program, const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"-f", "-y", "-s", "4096", "-o", dir / "trace", "-e",
                                        "trace=pwrite64,write,fsync,fdatasync,syncfs,rename,renameat,renameat2,linkat",
                                        program};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    // LeakSanitizer cannot run under ptrace; the other checks of a
    // sanitizer build still hold.
    options.env = {"ASAN_OPTIONS=exitcode=86:detect_leaks=0"};
    RunResult r = run_in(dir, "strace", command, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> calls;
    std::ifstream in(dir / "trace");
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

// The index of the first call at or after `from` holding every one of `parts`; -1 if none.
long find_call(const std::vector<std::string>& calls, std::size_t from, const std::vector<std::string>& parts)
{
    for (std::size_t i = from; i < calls.size(); ++i) {
        bool all = true;
        for (const auto& part : parts)
            all = all && calls[i].find(part) != std::string::npos;
        if (all)
            return static_cast<long>(i);
    }
    return -1;
}

bool have_strace()
{
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

TEST(Durability, ReferencesOnlyAfterTheirPromptFiles)
{
    SKIP_UNDER_WINE("strace sees the POSIX host's calls");
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    make_dir(dir / "P");
    write_file(dir / "P/PRM2", std::string(90, 'x'));
    write_file(dir / "REC", record_file(record('0', "old 1") + record('0', "%P\\prm2.") + record('0', "old 3") +
                                        record('0', "old 4")));
    write_file(dir / "IN.LST", "  1 0 new 1\r\n  2 0 " + std::string(100, 'y') + "\r\n  3 0 " +
                                   std::string(100, 'z') + "\r\n  4 0 new 4\r\n");
    const auto calls = traced_calls(dir, ZELASM_PATH, {"IN.LST", "REC", "P"});

    // prm2 replaces PRM2 (through a hidden name), prm3 is new; both have
    // their data flushed before they get their names, and the directory
    // after.
    long data = find_call(calls, 0, {"syncfs("});
    long prm2 = find_call(calls, 0, {"P/PRM2\")"});
    long prm3 = find_call(calls, 0, {"\"P/prm3\""});
    ASSERT_GE(data, 0);
    ASSERT_GE(prm2, 0);
    ASSERT_GE(prm3, 0);
    EXPECT_LT(data, prm2);
    EXPECT_LT(data, prm3);
    long names = find_call(calls, static_cast<std::size_t>(std::max(prm2, prm3)), {"fsync(", "/P>)"});
    ASSERT_GE(names, 0);

    long ref3 = find_call(calls, 0, {"pwrite64(", "/REC>", "%P\\\\prm3."});
    ASSERT_GE(ref3, 0);
    EXPECT_GT(ref3, names);
    // Record 2 held its reference already: only its prompt file changed.
    EXPECT_EQ(find_call(calls, 0, {"pwrite64(", "/REC>", "%P\\\\prm2.  "}), -1);
    // The record file is flushed after its last write.
    long last_write = -1;
    for (long at = 0; (at = find_call(calls, static_cast<std::size_t>(at), {"pwrite64(", "/REC>"})) >= 0; ++at)
        last_write = at;
    long flushed = find_call(calls, static_cast<std::size_t>(last_write), {"fsync(", "/REC>)"});
    EXPECT_GT(flushed, last_write);
    EXPECT_EQ(read_file(dir / "P/prm3"), std::string(100, 'z'));
}

TEST(Durability, ListingFlushedBeforeItIsPutInPlace)
{
    SKIP_UNDER_WINE("strace sees the POSIX host's calls");
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    write_file(dir / "REC", record_file(record('0', "one")));
    write_file(dir / "OUT.LST", "old");
    const auto calls = traced_calls(dir, ZELDISAS_PATH, {"REC", "OUT.LST"});
    long listing = find_call(calls, 0, {"write(", "  1 0 one"});
    long flushed = find_call(calls, 0, {"fsync("});
    long placed = find_call(calls, 0, {"rename(", "\"OUT.LST\")"});
    ASSERT_GE(listing, 0);
    ASSERT_GE(placed, 0);
    EXPECT_GT(flushed, listing);
    EXPECT_LT(flushed, placed);
    EXPECT_GT(find_call(calls, static_cast<std::size_t>(placed), {"fsync("}), placed); // the directory
    EXPECT_EQ(read_file(dir / "OUT.LST"), "  1 0 one\r\n");
}

} // namespace
