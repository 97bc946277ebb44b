// The assembler killed with SIGKILL in the middle of a run: every prompt
// file holds its old text or its new one whole, every record its old text
// or its new one, and a second full run gives what an uninterrupted run
// gives. The fault build kills itself before its K-th call that decides
// what reaches the disk (ZEL_FAULT=kill:K, host/posix/fault_injection.h),
// so each run is killed at the same place on any machine.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

constexpr int LINES = 1200;
constexpr int KILLS = 8;

std::string old_prompt(int n) { return "old prompt text of record " + std::to_string(n) + std::string(80, 'o'); }
std::string new_prompt(int n) { return "new prompt text of record " + std::to_string(n) + std::string(120, 'n'); }
std::string old_text(int n) { return "old " + std::to_string(n); }
// A new inline text fills its field, so that one written in parts shows.
std::string new_text(int n)
{
    if (n % 3 == 0)
        return "%P\\prm" + std::to_string(n) + ".";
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
            records += record('0', "%P\\prm" + std::to_string(n) + ".");
        } else {
            records += record('0', old_text(n));
        }
        listing += listing_line(n, '0', n % 3 == 0 ? new_prompt(n) : new_text(n));
    }
    write_file(dir + "/REC", record_file(records));
    write_file(dir + "/IN.LST", listing);
}

// The prompt files, without temporary files a killed run may leave.
std::map<std::string, std::string> settled_prompt_files(const TempDir& dir)
{
    std::map<std::string, std::string> files = prompt_files(dir);
    for (auto it = files.begin(); it != files.end();)
        it = it->first[0] == '.' ? files.erase(it) : std::next(it);
    return files;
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
    long writes = 0, flushes = 0, names = 0;
    std::string word, event;
    in >> word >> writes >> word >> flushes >> word >> names >> event >> word >> before;
    EXPECT_TRUE(before.empty() || event == "killed") << event;
    calls = writes + flushes + names;
    return status;
}

TEST(Crash, KilledAssemblerLosesNothing)
{
    SKIP_UNDER_WINE("the fault layer is the POSIX host's");
    TempDir reference;
    make_fixture(reference.path);
    long total = 0;
    std::string before;
    ASSERT_EQ(run_faults(reference, "", total, before), 0);
    ASSERT_GT(total, 2 * KILLS);
    const std::string final_records = read_file(reference / "REC");
    const auto final_prompts = settled_prompt_files(reference);

    // Kills spread over the whole run, from its first call to its last.
    std::set<std::string> kinds;
    for (int i = 0; i < KILLS; ++i) {
        const long k = 1 + i * (total - 1) / (KILLS - 1);
        TempDir dir;
        make_fixture(dir.path);
        long calls = 0;
        EXPECT_EQ(run_faults(dir, "kill:" + std::to_string(k), calls, before), 128 + SIGKILL);
        SCOPED_TRACE("killed before call " + std::to_string(k) + ", " + before);
        EXPECT_EQ(calls, k);
        kinds.insert(before);

        const std::string records = read_file(dir / "REC");
        ASSERT_EQ(records.size(), final_records.size());
        EXPECT_EQ(records.substr(0, 80), final_records.substr(0, 80));
        for (int n = 1; n <= LINES; ++n) {
            std::string field = records.substr(80 * static_cast<std::size_t>(n), 80);
            std::string old = record('0', n % 3 == 0 ? "%P\\prm" + std::to_string(n) + "." : old_text(n));
            std::string after = final_records.substr(80 * static_cast<std::size_t>(n), 80);
            EXPECT_TRUE(field == old || field == after) << "record " << n << ": " << field;
        }
        for (const auto& [name, content] : settled_prompt_files(dir)) {
            int n = std::stoi(name.substr(3));
            EXPECT_TRUE(content == old_prompt(n) || content == new_prompt(n)) << name;
        }

        ASSERT_EQ(zelasm(dir, {"IN.LST", "REC", "P"}).status, 0);
        EXPECT_TRUE(read_file(dir / "REC") == final_records);
        EXPECT_TRUE(settled_prompt_files(dir) == final_prompts);
    }
    // The kills came before writes of prompt files and of records, and
    // before a name was given.
    EXPECT_EQ(kinds.count("write"), 1u);
    EXPECT_EQ(kinds.count("pwrite"), 1u);
    EXPECT_TRUE(kinds.count("link") || kinds.count("rename"));
}

} // namespace
