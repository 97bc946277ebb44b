// The order in which writes reach the disk, seen in the system calls the
// programs make (strace): a prompt reference is written only after its
// prompt file's data and name are durable, and the record file and a new
// listing are flushed before the run ends or the listing is put in place.
// A file counts as flushed after fsync or fdatasync of it, or syncfs of
// its file system.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char WRITES[] = "trace=pwrite64,write,fsync,fdatasync,syncfs,rename,renameat,renameat2,linkat";

// The traced system calls of a run (those `trace` names), one line each, in order.
std::vector<std::string> traced_calls(const TempDir& dir, const char* program, const std::vector<std::string>& args,
                                      const char* trace = WRITES)
{
    std::vector<std::string> command = {"-f", "-y", "-s", "4096", "-o", dir / "trace", "-e", trace, program};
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

// A traced call's name and arguments as strace -y shows them: a descriptor
// as "5</tmp/x/P>", a name in quotes.
struct Call {
    std::string name;
    std::vector<std::string> args;
};

Call parse_call(const std::string& line)
{
    Call call;
    std::size_t start = line.find_first_not_of("0123456789 "); // after the process id
    std::size_t open = start == std::string::npos ? start : line.find('(', start);
    if (open == std::string::npos)
        return call;
    call.name = line.substr(start, open - start);
    std::string arg;
    int depth = 0; // parentheses inside an argument, as in "5</tmp/x/#12>(deleted)"
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        const char c = line[i];
        if ((c == ',' || c == ')') && depth == 0) {
            call.args.push_back(arg);
            arg.clear();
            if (c == ')')
                break;
            continue;
        }
        if (c == ' ' && arg.empty())
            continue;
        std::size_t end = i; // the last character of this piece of the argument
        if (c == '"') {      // a string, with its backslash escapes
            while (++end < line.size() && line[end] != '"')
                end += line[end] == '\\';
        } else if (c == '<') { // a path, which may hold commas and parentheses
            end = line.find('>', i);
        } else {
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        }
        if (end >= line.size())
            break;
        arg.append(line, i, end + 1 - i);
        i = end;
    }
    return call;
}

// The path behind a descriptor argument; "" for any other argument.
std::string descriptor_path(const std::string& arg)
{
    std::size_t open = arg.find('<'), close = arg.rfind('>');
    return open == std::string::npos || close == std::string::npos || close < open
               ? ""
               : arg.substr(open + 1, close - open - 1);
}

// The path that the name argument `i` stands for: a relative name counts
// from the directory argument before it, or from `cwd`; an empty one
// (AT_EMPTY_PATH) is that descriptor's own file.
std::string named_path(const Call& call, std::size_t i, const std::string& cwd)
{
    const std::string name = call.args[i].substr(1, call.args[i].size() - 2);
    const std::string dir = i > 0 ? descriptor_path(call.args[i - 1]) : "";
    const std::string base = dir.empty() ? cwd : dir;
    if (name.empty())
        return base;
    return name[0] == '/' ? name : base + "/" + name;
}

// Whether `call` renames or links a file, and from which path to which.
bool names_a_file(const Call& call, const std::string& cwd, std::string& from, std::string& to)
{
    const char* const kinds[] = {"rename", "renameat", "renameat2", "linkat"};
    if (std::find(std::begin(kinds), std::end(kinds), call.name) == std::end(kinds))
        return false;
    std::vector<std::size_t> names;
    for (std::size_t i = 0; i < call.args.size(); ++i)
        if (!call.args[i].empty() && call.args[i][0] == '"')
            names.push_back(i);
    if (names.size() != 2)
        return false;
    from = named_path(call, names[0], cwd);
    to = named_path(call, names[1], cwd);
    return true;
}

// Every path that the file call `placed` puts in place went by: the name
// it gets there and, walking back, each path it was renamed or linked from.
std::vector<std::string> paths_of(const std::vector<std::string>& calls, long placed, const std::string& cwd)
{
    std::vector<std::string> paths;
    for (long i = placed; i >= 0; --i) {
        std::string from, to;
        if (!names_a_file(parse_call(calls[static_cast<std::size_t>(i)]), cwd, from, to))
            continue;
        if (i == placed)
            paths.push_back(to);
        if (std::find(paths.begin(), paths.end(), to) != paths.end())
            paths.push_back(from);
    }
    return paths;
}

// The file system a path is on; a path that is gone (a file without a
// name shows as "/tmp/x/P/#1234") is on its directory's.
dev_t device_of(std::string path)
{
    struct stat st;
    while (stat(path.c_str(), &st) != 0) {
        std::size_t slash = path.rfind('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return st.st_dev;
}

// The first call at or after `from` that flushes the file going by one of
// `paths` or its file system: fsync or fdatasync of a descriptor of that
// file, or syncfs of any descriptor on that file system. -1 if none.
long find_flush(const std::vector<std::string>& calls, std::size_t from, const std::vector<std::string>& paths)
{
    if (paths.empty())
        return -1;
    for (std::size_t i = from; i < calls.size(); ++i) {
        Call call = parse_call(calls[i]);
        std::string fd = call.args.empty() ? "" : descriptor_path(call.args[0]);
        if (fd.empty())
            continue;
        if ((call.name == "fsync" || call.name == "fdatasync") &&
            std::find(paths.begin(), paths.end(), fd) != paths.end())
            return static_cast<long>(i);
        if (call.name == "syncfs" && device_of(fd) == device_of(paths[0]))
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
    const std::string here = std::filesystem::canonical(dir.path).string();
    const auto calls = traced_calls(dir, ZELASM_PATH, {"IN.LST", "REC", "P"});

    // prm2 replaces PRM2 (through a hidden name), prm3 is new; both have
    // their data flushed before they get their names, and the directory
    // after.
    long prm2 = find_call(calls, 0, {"P/PRM2\")"});
    long prm3 = find_call(calls, 0, {"\"P/prm3\""});
    ASSERT_GE(prm2, 0);
    ASSERT_GE(prm3, 0);
    for (long placed : {prm2, prm3}) {
        long data = find_flush(calls, 0, paths_of(calls, placed, here));
        ASSERT_GE(data, 0) << calls[static_cast<std::size_t>(placed)];
        EXPECT_LT(data, placed);
    }
    long names = find_flush(calls, static_cast<std::size_t>(std::max(prm2, prm3)), {here + "/P"});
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
    long flushed = find_flush(calls, static_cast<std::size_t>(last_write), {here + "/REC"});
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
    const std::string here = std::filesystem::canonical(dir.path).string();
    const auto calls = traced_calls(dir, ZELDISAS_PATH, {"REC", "OUT.LST"});
    long listing = find_call(calls, 0, {"write(", "  1 0 one"});
    long placed = find_call(calls, 0, {"rename(", "\"OUT.LST\")"});
    ASSERT_GE(listing, 0);
    ASSERT_GE(placed, 0);
    long flushed = find_flush(calls, static_cast<std::size_t>(listing), paths_of(calls, placed, here));
    EXPECT_GT(flushed, listing);
    EXPECT_LT(flushed, placed);
    EXPECT_GT(find_flush(calls, static_cast<std::size_t>(placed), {here}), placed); // the directory
    EXPECT_EQ(read_file(dir / "OUT.LST"), "  1 0 one\r\n");
}

// Both programs take the record file's lock before they read a byte of it
// (a run refused the lock has read nothing).
TEST(Durability, TheLockComesBeforeTheRecordFileIsRead)
{
    SKIP_UNDER_WINE("strace sees the POSIX host's calls");
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        const char* lock;
    } cases[] = {
        {"zelasm", ZELASM_PATH, {"IN.LST", "REC", "P"}, "F_WRLCK"},
        {"zelasm -n", ZELASM_PATH, {"-n", "IN.LST", "REC", "P"}, "F_RDLCK"},
        {"zeldisas", ZELDISAS_PATH, {"REC", "OUT.LST"}, "F_RDLCK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", record_file(record('0', "one")));
        write_file(dir / "IN.LST", "  1 0 uno\r\n");
        const auto calls = traced_calls(dir, c.program, c.args, "trace=fcntl,read,pread64");
        const long lock = find_call(calls, 0, {"fcntl(", "/REC>", "F_OFD_SETLK", c.lock});
        long read = find_call(calls, 0, {"read(", "/REC>"});
        ASSERT_GE(lock, 0);
        ASSERT_GE(read, 0);
        EXPECT_LT(lock, read);
    }
}

// zelasm's commit: the journal is written whole and flushed, and its
// directory, before the first prompt file is put in place or the first
// record written; the mark that makes it done comes only after the
// record file is flushed, and the journal goes only after that mark is
// flushed in turn.
TEST(Durability, TheJournalIsDurableFirstAndMarkedLast)
{
    SKIP_UNDER_WINE("strace sees the POSIX host's calls");
    if (!have_strace())
        GTEST_SKIP() << "strace is not installed";
    TempDir dir;
    make_dir(dir / "P");
    write_file(dir / "P/prm2", std::string(90, 'x'));
    write_file(dir / "REC", record_file(record('0', "old 1") + record('0', "%P\\prm2.") + record('0', "old 3")));
    write_file(dir / "IN.LST", "  1 0 new 1\r\n  2 0 " + std::string(100, 'y') + "\r\n  3 0 " +
                                   std::string(100, 'z') + "\r\n");
    const std::string here = std::filesystem::canonical(dir.path).string();
    const auto calls = traced_calls(dir, ZELASM_PATH, {"IN.LST", "REC", "P"},
                                    "trace=pwrite64,write,fsync,fdatasync,syncfs,rename,renameat,renameat2,linkat,"
                                    "unlink,unlinkat");
    const std::string journal = here + "/REC.$J~";
    // The journal's last write before its mark, and its flush.
    long header = -1;
    for (long at = 0; (at = find_call(calls, static_cast<std::size_t>(at), {"/REC.$J~>"})) >= 0; ++at) {
        if (calls[static_cast<std::size_t>(at)].find("DONE") != std::string::npos)
            break;
        if (parse_call(calls[static_cast<std::size_t>(at)]).name.find("write") != std::string::npos)
            header = at;
    }
    ASSERT_GE(header, 0);
    const long journal_flushed = find_flush(calls, static_cast<std::size_t>(header), {journal});
    ASSERT_GT(journal_flushed, header);
    const long directory_flushed = find_flush(calls, static_cast<std::size_t>(journal_flushed), {here});
    ASSERT_GT(directory_flushed, journal_flushed);
    // Nothing changes before: no prompt file is put in place, no record written.
    const long first_prompt = find_call(calls, 0, {"\"P/prm"});
    const long first_record = find_call(calls, 0, {"pwrite64(", "/REC>"});
    ASSERT_GE(first_prompt, 0);
    ASSERT_GE(first_record, 0);
    EXPECT_GT(first_prompt, directory_flushed);
    EXPECT_GT(first_record, directory_flushed);
    // The mark, after the record file's last write and flush.
    long last_record = -1;
    for (long at = 0; (at = find_call(calls, static_cast<std::size_t>(at), {"pwrite64(", "/REC>"})) >= 0; ++at)
        last_record = at;
    const long records_flushed = find_flush(calls, static_cast<std::size_t>(last_record), {here + "/REC"});
    const long mark = find_call(calls, 0, {"/REC.$J~>", "DONE"});
    ASSERT_GE(records_flushed, 0);
    ASSERT_GE(mark, 0);
    EXPECT_GT(mark, records_flushed);
    const long mark_flushed = find_flush(calls, static_cast<std::size_t>(mark), {journal});
    const long removed = find_call(calls, 0, {"unlink", "REC.$J~"});
    ASSERT_GT(mark_flushed, mark);
    ASSERT_GE(removed, 0);
    EXPECT_GT(removed, mark_flushed);
    EXPECT_FALSE(file_exists(dir / "REC.$J~"));
    EXPECT_EQ(read_file(dir / "P/prm2"), std::string(100, 'y'));
}

} // namespace
