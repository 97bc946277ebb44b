// The assembler killed with SIGKILL at points spread over a long run. The
// fault build kills itself before its K-th call that decides what reaches
// the disk (ZEL_FAULT=kill:K, host/posix/fault_injection.h), so each run
// is killed at the same place on any machine. Right after the kill, every
// reference names a whole prompt file and the header and type bytes are
// as they were; the next run (zelasm -n) puts the whole tree back as it
// was before the killed run or as a whole run leaves it, with no journal,
// hidden link or temporary file; and zelasm run again gives what a whole
// run gives.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr int LINES = 1200;
constexpr int KILLS = 8;

using Tree = std::map<std::string, std::string>;

std::string old_prompt(int n) { return "old prompt text of record " + std::to_string(n) + std::string(80, 'o'); }
std::string new_prompt(int n) { return "new prompt text of record " + std::to_string(n) + std::string(120, 'n'); }
std::string old_text(int n) { return "old " + std::to_string(n); }
std::string reference(int n) { return "%P\\prm" + std::to_string(n) + "."; }
// A new inline text fills its field, so that one written in parts shows.
std::string new_text(int n)
{
    std::string text = "new " + std::to_string(n) + " ";
    return text + std::string(77 - text.size(), 'n');
}

// A record file whose every third record refers to an old prompt file
// (named in upper case), and a listing that replaces every text, every
// third by a long one.
void make_fixture(const std::string& dir)
{
    mkdir((dir + "/P").c_str(), 0777);
    std::string records, listing;
    for (int n = 1; n <= LINES; ++n) {
        if (n % 3 == 0) {
            write_file(dir + "/P/PRM" + std::to_string(n), old_prompt(n));
            records += record('0', reference(n));
        } else {
            records += record('0', old_text(n));
        }
        listing += listing_line(n, '0', n % 3 == 0 ? new_prompt(n) : new_text(n));
    }
    write_file(dir + "/REC", record_file(records));
    write_file(dir + "/IN.LST", listing);
}

// Runs the fault build of zelasm in `dir` with ZEL_FAULT=`faults`; returns
// its status, and in `calls` the counted calls it made and in `before` the
// call it was killed before ("" if none), as its report says.
int run_faults(const TempDir& dir, const std::string& faults, long& calls, std::string& before)
{
    const std::string report = dir / "report";
    RunOptions options;
    options.env = {"ZEL_FAULT=" + faults, "ZEL_FAULT_REPORT=" + report};
    const int status = run_in(dir, ZELASM_FAULTS_PATH, {"IN.LST", "REC", "P"}, options).status;
    std::istringstream in(read_file(report));
    std::remove(report.c_str());
    calls = 0;
    before.clear();
    std::string word, event;
    while (in >> word) {
        long n = 0;
        if (word == "killed") {
            event = word;
            in >> word >> before;
        } else if (in >> n) {
            calls += n; // "writes W flushes F names N", "locks L"
        }
    }
    EXPECT_TRUE(before.empty() || event == "killed") << event;
    return status;
}

// The text of record `n`'s prompt file in `tree`, any case; nullptr if none.
const std::string* prompt_in(const Tree& tree, int n)
{
    auto it = tree.find("P/PRM" + std::to_string(n));
    if (it == tree.end())
        it = tree.find("P/prm" + std::to_string(n));
    return it == tree.end() ? nullptr : &it->second;
}

// What holds right after a kill: the header and the type bytes as they
// were, each reference naming a whole prompt file, each prompt file whole.
void check_killed(const Tree& tree, const Tree& before)
{
    const std::string& records = tree.at("REC");
    const std::string& old_records = before.at("REC");
    ASSERT_EQ(records.size(), old_records.size());
    EXPECT_EQ(records.substr(0, 80), old_records.substr(0, 80));
    for (int n = 1; n <= LINES; ++n) {
        const std::size_t at = 80 * static_cast<std::size_t>(n);
        EXPECT_EQ(records[at], '0') << "type of record " << n;
        if (records.compare(at + 1, reference(n).size(), reference(n)) != 0)
            continue;
        const std::string* text = prompt_in(tree, n);
        EXPECT_TRUE(text && (*text == old_prompt(n) || *text == new_prompt(n))) << "record " << n;
    }
    for (int n = 3; n <= LINES; n += 3) {
        const std::string* text = prompt_in(tree, n);
        EXPECT_TRUE(text && (*text == old_prompt(n) || *text == new_prompt(n))) << "P/PRM" << n;
    }
}

TEST(Crash, KilledAssemblerIsRolledBackOrFinished)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    TempDir reference_dir;
    make_fixture(reference_dir.path);
    const Tree before = read_tree(reference_dir.path);
    long total = 0;
    std::string killed_before;
    ASSERT_EQ(run_faults(reference_dir, "", total, killed_before), 0);
    ASSERT_GT(total, 2 * KILLS);
    const Tree after = read_tree(reference_dir.path);

    // Kills spread over the whole run, from its first call to its last.
    std::set<std::string> kinds;
    int rolled_back = 0, as_before = 0, as_after = 0;
    for (int i = 0; i < KILLS; ++i) {
        const long k = 1 + i * (total - 1) / (KILLS - 1);
        TempDir dir;
        make_fixture(dir.path);
        long calls = 0;
        EXPECT_EQ(run_faults(dir, "kill:" + std::to_string(k), calls, killed_before), 128 + SIGKILL);
        SCOPED_TRACE("killed before call " + std::to_string(k) + ", " + killed_before);
        EXPECT_EQ(calls, k);
        kinds.insert(killed_before);
        check_killed(read_tree(dir.path), before);

        RunResult next = zelasm(dir, {"-n", "IN.LST", "REC", "P"});
        EXPECT_EQ(next.status, 0) << next.out;
        const bool rolled = next.out.find("Rolled back the unfinished run on REC: ") != std::string::npos;
        rolled_back += rolled;
        const Tree recovered = read_tree(dir.path);
        as_before += recovered == before;
        as_after += recovered == after;
        EXPECT_TRUE(recovered == before || recovered == after) << "neither as before nor as after";
        EXPECT_TRUE(!rolled || recovered == before) << "rolled back, yet not as before";

        ASSERT_EQ(zelasm(dir, {"IN.LST", "REC", "P"}).status, 0);
        EXPECT_TRUE(read_tree(dir.path) == after);
    }
    std::printf("%d kills over %ld calls: %d rolled back by zelasm -n; trees as before %d, as after %d\n", KILLS,
                total, rolled_back, as_before, as_after);
    EXPECT_GT(rolled_back, 0);
    // The kills came before links (hidden ones to the old prompt files, or
    // names for new ones), a rename of a prompt file into place, a write of
    // records in place, and a name removed at the end.
    for (const char* kind : {"link", "rename", "pwrite", "unlink"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
}

} // namespace
