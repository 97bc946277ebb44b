// A dry run says exactly what the real run then does: on random trees and
// listings, `zelasm -n` and then `zelasm -v` end with the same status and
// print the same report, the dry run changes nothing, and the real run
// changes exactly the records and prompt files its report names, each
// record ending as the last line for it says. The trees include prompts
// directories that are links to nothing, and directories that cannot be
// written or listed, run as a user other than root (root may do
// anything); some runs have only 5 to 8 descriptors (then `-n -v`).
#include "run_program.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// How the prompts directory stands before the run.
enum class Prompts { Existing, Missing, MissingParent, PlainFile, Planted, ReadOnly, Unlistable, DanglingLink };

struct Tree {
    int records = 0;                          // records in the record file
    Prompts prompts = Prompts::Existing;
    std::string prompts_arg = "P";            // as given on the command line
    std::map<std::string, std::string> files; // prompt files at the start, by name in P
    std::set<int> planted;                    // prmN that is not a regular file
    std::string record_file;
    std::string listing;
    long open_files_limit = 0;                // RLIMIT_NOFILE, 0 for none
};

// Texts drawn from a small pool, so that a line often holds what a file
// already holds, and long texts next to short ones for the same record.
std::string pick_text(std::mt19937& rng, const Tree& tree)
{
    // References typed as texts, spelled otherwise than zelasm writes them,
    // name prompt files the run may write.
    std::vector<std::string> pool = {"", "short", "other short", std::string(77, 's'), std::string(78, 'a'),
                                     std::string(80, 'a'), std::string(80, 'b'), std::string(120, 'c'),
                                     "%P\\prm1", "%p\\PRM2."};
    for (const auto& [name, content] : tree.files)
        pool.push_back(content);
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
}

Tree generate(std::mt19937& rng)
{
    Tree t;
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    t.records = std::uniform_int_distribution<int>(2, 6)(rng);
    const int kinds = std::uniform_int_distribution<int>(0, 99)(rng);
    t.prompts = kinds < 55 ? Prompts::Existing
              : kinds < 70 ? Prompts::Missing
              : kinds < 78 ? Prompts::MissingParent
              : kinds < 80 ? Prompts::PlainFile
              : kinds < 87 ? Prompts::Planted
              : kinds < 92 ? Prompts::ReadOnly
              : kinds < 96 ? Prompts::Unlistable
                           : Prompts::DanglingLink;
    // 5: none left once the listing and the record file are open; 6: one,
    // for a new prompt file but not its directory, or for reading a file
    // or a directory; 7 and 8: a batch of one or two new prompt files.
    if (chance(20))
        t.open_files_limit = std::uniform_int_distribution<int>(5, 8)(rng);
    if (t.prompts == Prompts::MissingParent)
        t.prompts_arg = "NOPE\\P";
    if (t.prompts == Prompts::PlainFile)
        t.prompts_arg = "PLAIN";
    const bool has_dir = t.prompts == Prompts::Existing || t.prompts == Prompts::Planted ||
                         t.prompts == Prompts::ReadOnly || t.prompts == Prompts::Unlistable;
    std::string body;
    for (int n = 1; n <= t.records; ++n) {
        char type = static_cast<char>('0' + n % 10);
        if (has_dir && chance(50)) {
            // Some named in upper case, as files copied off a FAT disk are.
            std::string name = (chance(30) ? "PRM" : "prm") + std::to_string(n);
            t.files[name] = chance(50) ? std::string(80 + n, 'a' + n) : std::string(80, 'a');
            body += record(type, chance(80) ? "%P\\prm" + std::to_string(n) + "." : "text " + std::to_string(n));
        } else {
            body += record(type, chance(50) ? "text " + std::to_string(n) : "");
        }
    }
    if (t.prompts == Prompts::Planted)
        for (int n = 1; n <= t.records + 1; ++n)
            if (!t.files.count("prm" + std::to_string(n)) && !t.files.count("PRM" + std::to_string(n)) && chance(40))
                t.planted.insert(n);
    t.record_file = record_file(body);
    const int lines = std::uniform_int_distribution<int>(1, 10)(rng);
    for (int i = 0; i < lines; ++i) {
        if (chance(5)) {
            t.listing += "bad line\r\n";
            continue;
        }
        // Records named again and again, and now and then one past the end.
        int n = std::uniform_int_distribution<int>(1, t.records + (chance(10) ? 2 : 0))(rng);
        char head[16];
        std::snprintf(head, sizeof head, "%3d %d ", n, n % 10);
        t.listing += head + pick_text(rng, t) + "\r\n";
    }
    return t;
}

void build(const TempDir& dir, const Tree& t)
{
    write_file(dir / "REC", t.record_file);
    write_file(dir / "IN.LST", t.listing);
    if (t.prompts == Prompts::PlainFile)
        write_file(dir / "PLAIN", "plain");
    if (t.prompts == Prompts::DanglingLink) {
        ASSERT_EQ(symlink("nowhere", (dir / "P").c_str()), 0);
    }
    if (t.prompts == Prompts::Existing || t.prompts == Prompts::Planted || t.prompts == Prompts::ReadOnly ||
        t.prompts == Prompts::Unlistable) {
        make_dir(dir / "P");
        for (const auto& [name, content] : t.files)
            write_file(dir / ("P/" + name), content);
    }
    make_dir(dir / "outside");
    int kind = 0;
    for (int n : t.planted) {
        const std::string at = dir / ("P/prm" + std::to_string(n));
        switch (kind++ % 3) {
        case 0:
            ASSERT_EQ(symlink("../outside/victim", at.c_str()), 0);
            break;
        case 1:
            ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
            break;
        default:
            make_dir(at);
            break;
        }
    }
    if (t.prompts == Prompts::ReadOnly)
        chmod((dir / "P").c_str(), 0555);
    if (t.prompts == Prompts::Unlistable)
        chmod((dir / "P").c_str(), 0333);
}

// True if the tree's permissions bind only a user other than root.
bool needs_other_user(const Tree& t)
{
    return t.prompts == Prompts::ReadOnly || t.prompts == Prompts::Unlistable;
}

// Lets another user write the tree's files (the prompts directory keeps its mode).
void share_tree(const TempDir& dir)
{
    chmod(dir.path.c_str(), 0777);
    for (const std::string name : {"REC", "IN.LST", "outside"})
        chmod((dir / name).c_str(), 0777);
    struct stat st;
    if (lstat((dir / "P").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    chmod((dir / "P").c_str(), 0777);
    const std::string names = list_dir(dir / "P");
    for (std::size_t at = 0; at < names.size();) {
        std::size_t end = names.find(' ', at);
        if (end == std::string::npos)
            end = names.size();
        chmod((dir / ("P/" + names.substr(at, end - at))).c_str(), 0666);
        at = end + 1;
    }
    chmod((dir / "P").c_str(), st.st_mode & 07777);
}

// Every file in the tree with its content ("<dir>" for a directory,
// "<other>" for anything else), by path.
std::map<std::string, std::string> snapshot(const TempDir& dir)
{
    std::map<std::string, std::string> out;
    for (const std::string sub : {"", "P", "NOPE", "outside"}) {
        const std::string path = sub.empty() ? dir.path : dir / sub;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        std::string names = list_dir(path);
        for (std::size_t at = 0; at < names.size();) {
            std::size_t end = names.find(' ', at);
            if (end == std::string::npos)
                end = names.size();
            const std::string name = (sub.empty() ? "" : sub + "/") + names.substr(at, end - at);
            at = end + 1;
            lstat((dir / name).c_str(), &st);
            out[name] = S_ISREG(st.st_mode) ? read_file(dir / name) : S_ISDIR(st.st_mode) ? "<dir>" : "<other>";
        }
    }
    return out;
}

// The lines of the report: those that name a record or a prompt file.
std::vector<std::string> report_lines(const std::string& out)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find_first_of("\r\n", at);
        if (end == std::string::npos)
            break;
        std::string line = out.substr(at, end - at);
        if (out[end] == '\n' && (line.rfind("Record #", 0) == 0 || line.rfind("Prompt file ", 0) == 0))
            lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::string field_of(const std::string& records, int n)
{
    return records.size() >= 80u * static_cast<std::size_t>(n + 1) ? records.substr(80 * n + 1, 79) : "<none>";
}

// What the last good line for each record says, in listing order.
std::map<int, std::string> last_texts(const std::string& listing)
{
    std::map<int, std::string> last;
    for (std::size_t at = 0; at < listing.size();) {
        std::size_t end = listing.find("\r\n", at);
        std::string line = listing.substr(at, end - at);
        at = end + 2;
        if (line == "bad line")
            continue;
        last[std::atoi(line.substr(0, 3).c_str())] = line.substr(6);
    }
    return last;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(DryRun, IsExactlyTheRealRun)
{
    SKIP_UNDER_WINE("modes, links and FIFOs are the POSIX host's");
    // ZEL_DRY_RUN_SEED runs other cases than CI's; ZEL_DRY_RUN_KEEP=N
    // leaves case N's tree in /tmp for a look.
    const int cases = 300;
    const char* seed = std::getenv("ZEL_DRY_RUN_SEED");
    const char* keep = std::getenv("ZEL_DRY_RUN_KEEP");
    std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261224u);
    int differing_runs = 0;
    TempDir programs;
    int as_other = 0;
    for (int i = 0; i < cases; ++i) {
        const Tree t = generate(rng);
        SCOPED_TRACE("case " + std::to_string(i) + ", prompts " + t.prompts_arg + ", descriptors " +
                     std::to_string(t.open_files_limit) + ", listing:\n" + t.listing);
        TempDir dir;
        build(dir, t);
        RunOptions options;
        options.cwd = dir.path;
        options.open_files_limit = t.open_files_limit;
        std::string program = ZELASM_PATH;
        if (needs_other_user(t) && geteuid() == 0) {
            options.user = 65534;
            share_tree(dir);
            std::string why;
            program = program_for_user(options.user, ZELASM_PATH, dir.path, programs.path, why);
            ASSERT_FALSE(program.empty()) << why;
            ++as_other;
        }
        if (keep && std::atoi(keep) == i) {
            EXPECT_EQ(std::system(("rm -rf /tmp/dry_run_case && cp -a " + dir.path + " /tmp/dry_run_case").c_str()), 0);
        }
        const auto before = snapshot(dir);
        std::vector<std::string> dry_args = {"-n"};
        if (t.open_files_limit)
            dry_args.push_back("-v");
        for (const std::string& a : {std::string("IN.LST"), std::string("REC"), t.prompts_arg})
            dry_args.push_back(a);
        RunResult dry = run_program(program, dry_args, options);
        ASSERT_EQ(snapshot(dir), before) << "the dry run changed a file";
        RunResult real = run_program(program, {"-v", "IN.LST", "REC", t.prompts_arg}, options);
        const auto after = snapshot(dir);
        chmod((dir / "P").c_str(), 0755);

        EXPECT_EQ(real.status, dry.status);
        const std::string tail = "would change\n";
        if (dry.status == 2 && real.status == 2) {
            // Stopped alike (too few descriptors for the commit, say).
            EXPECT_EQ(real.out, dry.out);
            differing_runs += real.out != dry.out;
            continue;
        }
        ASSERT_GE(dry.out.size(), tail.size());
        ASSERT_EQ(dry.out.substr(dry.out.size() - tail.size()), tail);
        EXPECT_EQ(real.out, dry.out.substr(0, dry.out.size() - tail.size()) + "changed\n");
        differing_runs += real.out != dry.out.substr(0, dry.out.size() - tail.size()) + "changed\n";

        // The real run changed exactly what its report names.
        const std::vector<std::string> lines = report_lines(real.out);
        std::set<std::string> named;
        for (const auto& line : lines)
            named.insert(line.substr(0, line.find(':')));
        EXPECT_EQ(named.size(), lines.size()) << "a record or prompt file named twice";
        const std::string& old_records = before.at("REC");
        const std::string& new_records = after.at("REC");
        const auto last = last_texts(t.listing);
        for (int n = 1; n <= t.records + 2; ++n) {
            // A record between the old end and a record past it is new,
            // and zero where no line gave it a text; the report names it
            // only where one did.
            if (n > t.records) {
                const std::string field = field_of(new_records, n);
                const bool zero = field == "<none>" || field == std::string(79, '\0');
                EXPECT_TRUE(zero || last.count(n)) << "record " << n;
                EXPECT_EQ(!zero, named.count("Record #" + std::to_string(n)) == 1) << "record " << n;
                continue;
            }
            const bool changed = field_of(old_records, n) != field_of(new_records, n);
            EXPECT_EQ(changed, named.count("Record #" + std::to_string(n)) == 1) << "record " << n;
        }
        for (const auto& [path, content] : after) {
            if (path.rfind("P/", 0) != 0 || content == "<dir>" || content == "<other>")
                continue;
            auto was = before.find(path);
            if (was != before.end() && was->second == content)
                continue;
            const std::string number = lower(path).substr(5);
            EXPECT_TRUE(named.count("Record #" + number) || named.count("Prompt file P\\prm" + number + "."))
                << path << " changed unreported";
        }
        for (const auto& [path, content] : before)
            EXPECT_TRUE(path.rfind("P/", 0) != 0 || after.count(path)) << path << " vanished";

        // The later line wins: each record ends as its last line says,
        // where that line could be applied.
        if ((t.prompts != Prompts::Existing && t.prompts != Prompts::Missing) || t.open_files_limit)
            continue;
        for (const auto& [n, text] : last) {
            if (text.size() < 78) {
                EXPECT_EQ(field_of(new_records, n), record(' ', text).substr(1)) << "record " << n;
                continue;
            }
            const std::string ref = "%P\\prm" + std::to_string(n) + ".";
            EXPECT_EQ(field_of(new_records, n), record(' ', ref).substr(1)) << "record " << n;
            std::string file = "P/prm" + std::to_string(n);
            if (!after.count(file))
                file = "P/PRM" + std::to_string(n);
            EXPECT_EQ(after.count(file) ? after.at(file) : "<missing>", text) << "record " << n;
        }
    }
    EXPECT_EQ(differing_runs, 0);
    if (geteuid() == 0) {
        EXPECT_GT(as_other, 10) << "too few cases ran as another user";
    }
}

// A record file of `count` records ("old N") in `dir`, and a listing
// line of type 0.
void write_numbered_records(const TempDir& dir, int count)
{
    std::string records;
    for (int n = 1; n <= count; ++n)
        records += record('0', "old " + std::to_string(n));
    write_file(dir / "REC", record_file(records));
}

std::string type_0_line(int n, const std::string& text)
{
    char head[16];
    std::snprintf(head, sizeof head, "%3d 0 ", n);
    return head + text + "\r\n";
}

// The descriptor limit changes nothing but speed: with any limit, a dry
// run and the real run either both say that too few files may be open,
// and change nothing, or both end as a run without a limit does, however
// many prompt files the run writes (its batches are as large as the
// descriptors left allow). The smallest limit that suffices suffices for
// both alike.
TEST(DryRun, TheDescriptorLimitChangesOnlySpeed)
{
    SKIP_UNDER_WINE("descriptor limits are the POSIX host's");
    auto make_tree = [](const TempDir& dir) {
        write_numbered_records(dir, 400);
        std::string listing;
        for (int round = 0; round < 2; ++round)
            for (int n = 3; n <= 390; n += 3)
                listing += type_0_line(n, n % 2 ? std::string(90, static_cast<char>('a' + round))
                                                : "short " + std::to_string(round));
        write_file(dir / "IN.LST", listing);
        make_dir(dir / "P");
    };
    TempDir free_dir;
    make_tree(free_dir);
    RunOptions unlimited;
    unlimited.cwd = free_dir.path;
    const RunResult expected = run_program(ZELASM_PATH, {"-v", "IN.LST", "REC", "P"}, unlimited);
    ASSERT_EQ(expected.status, 0) << expected.out;
    const auto expected_files = snapshot(free_dir);
    int refused = 0, done = 0;
    for (int limit : {5, 6, 7, 8, 9, 10, 12, 16, 64}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TempDir dir;
        make_tree(dir);
        const auto before = snapshot(dir);
        RunOptions options;
        options.cwd = dir.path;
        options.open_files_limit = limit;
        const RunResult dry = run_program(ZELASM_PATH, {"-n", "-v", "IN.LST", "REC", "P"}, options);
        EXPECT_EQ(snapshot(dir), before);
        const RunResult real = run_program(ZELASM_PATH, {"-v", "IN.LST", "REC", "P"}, options);
        EXPECT_EQ(dry.status, real.status);
        if (real.status == 2) {
            ++refused;
            EXPECT_EQ(real.out, dry.out);
            EXPECT_NE(real.out.find("too few may be open at once"), std::string::npos) << real.out;
            EXPECT_EQ(snapshot(dir), before);
            continue;
        }
        ++done;
        EXPECT_EQ(real.out, expected.out);
        EXPECT_EQ(snapshot(dir), expected_files);
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(done, 1);
}

// A record whose text is a reference to another record's prompt file
// shows what the run has written there: both runs answer from the text
// the run keeps, not from the file on disk while the new one waits, so a
// PO entry made for the old text is not applied in either.
TEST(DryRun, ARecordShowsThePromptFileTheRunWrote)
{
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                               "\"X-DOS-Code-Page: 437\\n\"\n\n";
    const std::string po = header + "msgctxt \"1\"\nmsgid \"old 1\"\nmsgstr \"" + std::string(90, 'n') +
                           "\"\n\nmsgctxt \"2\"\nmsgid \"" + std::string(90, 'o') + "\"\nmsgstr \"two\"\n";
    const std::string stale = "Record #2 no longer shows the text of the entry in line #11, not applied\r\n";
    for (const bool verbose : {true, false}) {
        SCOPED_TRACE(verbose ? "-v" : "plain");
        TempDir dir;
        write_file(dir / "REC", record_file(record('0', "old 1") + record('0', "%P\\prm1.")));
        make_dir(dir / "P");
        write_file(dir / "P/prm1", std::string(90, 'o'));
        write_file(dir / "IN.po", po);
        RunOptions options;
        options.cwd = dir.path;
        std::vector<std::string> args = {"--po", "IN.po", "REC", "P"};
        if (verbose)
            args.insert(args.begin(), "-v");
        std::vector<std::string> dry_args = args;
        dry_args.insert(dry_args.begin(), "-n");
        const RunResult dry = run_program(ZELASM_PATH, dry_args, options);
        const RunResult real = run_program(ZELASM_PATH, args, options);
        EXPECT_EQ(dry.status, 1);
        EXPECT_EQ(real.status, 1);
        EXPECT_NE(dry.out.find(stale), std::string::npos) << dry.out;
        EXPECT_NE(real.out.find(stale), std::string::npos) << real.out;
        EXPECT_EQ(read_file(dir / "REC"), record_file(record('0', "%P\\prm1.") + record('0', "%P\\prm1.")));
        EXPECT_EQ(read_file(dir / "P/prm1"), std::string(90, 'n'));
    }
}

} // namespace
