// The assembler killed with SIGKILL in the middle of a run: every prompt
// file holds its old text or its new one whole, every record its old text
// or its new one, and a second full run gives what an uninterrupted run
// gives.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <iterator>
#include <map>
#include <string>

namespace {

constexpr int LINES = 3000;

std::string old_prompt(int n) { return "old prompt text of record " + std::to_string(n) + std::string(80, 'o'); }
std::string new_prompt(int n) { return "new prompt text of record " + std::to_string(n) + std::string(120, 'n'); }
std::string old_text(int n) { return "old " + std::to_string(n); }
std::string new_text(int n) { return n % 3 == 0 ? "%P\\prm" + std::to_string(n) + "." : "new " + std::to_string(n); }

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

TEST(Crash, KilledAssemblerLosesNothing)
{
    TempDir reference;
    make_fixture(reference.path);
    ASSERT_EQ(zelasm(reference, {"IN.LST", "REC", "P"}).status, 0);
    const std::string final_records = read_file(reference / "REC");
    const auto final_prompts = settled_prompt_files(reference);

    int killed = 0;
    for (int delay_us : {2000, 10000, 30000, 60000, 120000}) {
        SCOPED_TRACE("killed after " + std::to_string(delay_us) + " us");
        TempDir dir;
        make_fixture(dir.path);
        int pid = start_program(ZELASM_PATH, {"IN.LST", "REC", "P"}, dir.path);
        usleep(static_cast<useconds_t>(delay_us));
        kill(pid, SIGKILL);
        if (wait_program(pid) == 128 + SIGKILL)
            ++killed;

        const std::string records = read_file(dir / "REC");
        ASSERT_EQ(records.size(), final_records.size());
        EXPECT_EQ(records.substr(0, 80), final_records.substr(0, 80));
        for (int n = 1; n <= LINES; ++n) {
            std::string field = records.substr(80 * static_cast<std::size_t>(n), 80);
            std::string before = record('0', n % 3 == 0 ? "%P\\prm" + std::to_string(n) + "." : old_text(n));
            std::string after = final_records.substr(80 * static_cast<std::size_t>(n), 80);
            EXPECT_TRUE(field == before || field == after) << "record " << n << ": " << field;
        }
        for (const auto& [name, content] : settled_prompt_files(dir)) {
            int n = std::stoi(name.substr(3));
            EXPECT_TRUE(content == old_prompt(n) || content == new_prompt(n)) << name;
        }

        ASSERT_EQ(zelasm(dir, {"IN.LST", "REC", "P"}).status, 0);
        EXPECT_TRUE(read_file(dir / "REC") == final_records);
        EXPECT_TRUE(settled_prompt_files(dir) == final_prompts);
    }
    EXPECT_GT(killed, 0);
}

} // namespace
