// zelasm --base=BASE: a line that holds BASE's text for its record writes
// nothing, an edited line is applied where the record still shows BASE's
// text, is done where it already shows the line's, and is a conflict
// otherwise; a record BASE does not name takes a line only where it shows
// no text. Two translators who edit one listing's copies, one after the
// other, lose nothing of each other's work.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// A listing of `texts` (record number to text), as zeldisas writes it.
std::string listing_of(const std::map<int, std::string>& texts)
{
    std::string listing;
    for (const auto& [n, text] : texts)
        listing += listing_line(n, '0', text);
    return listing;
}

// A record file of `texts`, long ones in prompt files P/prmN of their own.
void write_records(const TempDir& dir, const std::map<int, std::string>& texts, int count)
{
    make_dir(dir / "P");
    std::string body;
    for (int n = 1; n <= count; ++n) {
        const auto it = texts.find(n);
        std::string text = it == texts.end() ? "" : it->second;
        if (text.size() >= 78) {
            write_file(dir / ("P/prm" + std::to_string(n)), text);
            text = "%P\\prm" + std::to_string(n) + ".";
        }
        body += record('0', text);
    }
    write_file(dir / "REC", record_file(body));
}

// What zeldisas lists now, by record number.
std::map<int, std::string> listed(const TempDir& dir)
{
    EXPECT_EQ(zeldisas(dir, {"REC", "NOW.LST"}).status, 0);
    std::map<int, std::string> texts;
    const std::string listing = read_file(dir / "NOW.LST");
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find("\r\n", at);
        const std::string line = listing.substr(at, end - at);
        at = end + 2;
        texts[std::stoi(line.substr(0, line.find(' ', 3)))] = line.size() > 6 ? line.substr(6) : "";
    }
    return texts;
}

const std::string LONG_A(90, 'a'), LONG_B(100, 'b');

// One record's three texts, and what a run with --base does with it.
TEST(Base, EachRuleOnItsRecord)
{
    const struct {
        const char* name;
        int records;                 // in the record file
        bool in_base;                // BASE names record 2
        std::string base, now, line; // record 2's texts
        std::string after;           // what it shows after the run
        bool conflict;
    } cases[] = {
        {"untouched: the record changed since, and stays", 3, true, "old", "theirs", "old", "theirs", false},
        {"edited, the record as in BASE", 3, true, "old", "old", "mine", "mine", false},
        {"edited, the record already shows it", 3, true, "old", "mine", "mine", "mine", false},
        {"edited on both sides", 3, true, "old", "theirs", "mine", "theirs", true},
        {"edited back to BASE's text", 3, true, "old", "theirs", "old", "theirs", false},
        {"a long text on one side", 3, true, "old", LONG_A, "mine", LONG_A, true},
        {"a long text edited", 3, true, LONG_A, LONG_A, LONG_B, LONG_B, false},
        {"an empty record, not in BASE", 3, false, "", "", "mine", "mine", false},
        {"a record with text, not in BASE", 3, false, "", "theirs", "mine", "theirs", true},
        {"past the end, not in BASE", 1, false, "", "", "mine", "mine", false},
        {"trailing blanks an editor dropped", 3, true, "old", "theirs", "old  ", "theirs", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::map<int, std::string> now = {{1, "one"}, {3, "three"}};
        if (c.records >= 2)
            now[2] = c.now;
        write_records(dir, now, c.records);
        std::map<int, std::string> base = {{1, "one"}, {3, "three"}};
        if (c.in_base)
            base[2] = c.base;
        write_file(dir / "BASE.LST", listing_of(base));
        // Record 1 edited too: the neighbour of a conflict is applied.
        write_file(dir / "IN.LST", listing_line(1, '0', "ONE") + listing_line(2, '0', c.line));
        const RunResult dry = zelasm(dir, {"-n", "--base=BASE.LST", "IN.LST", "REC", "P"});
        RunResult r = zelasm(dir, {"--base=BASE.LST", "IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, c.conflict ? 1 : 0) << r.out;
        EXPECT_EQ(dry.status, r.status) << dry.out;
        const std::string said = "Record #2 changed since BASE.LST was made, not applied";
        EXPECT_EQ(r.out.find(said) != std::string::npos, c.conflict) << r.out;
        EXPECT_EQ(dry.out.find(said + ": base \"") != std::string::npos, c.conflict) << dry.out;
        EXPECT_EQ(r.out.find("1 record changed since BASE.LST was made, not applied\n") != std::string::npos,
                  c.conflict);
        const auto after = listed(dir);
        EXPECT_EQ(after.at(1), "ONE");
        EXPECT_EQ(after.count(2) ? after.at(2) : "", c.after);
    }
}

// The conflict's three texts, as the report shows texts, and the count
// after the closing lines.
TEST(Base, AConflictShowsItsThreeTexts)
{
    TempDir dir;
    write_records(dir, {{1, "theirs"}, {2, "two"}, {3, "three"}}, 3);
    write_file(dir / "BASE.LST", listing_of({{1, "old"}, {2, "two"}, {3, "three"}}));
    write_file(dir / "IN.LST", listing_of({{1, "mine"}, {2, "two"}, {3, "three"}}));
    RunResult r = zelasm(dir, {"-n", "--base=BASE.LST", "IN.LST", "REC", "P"});
    EXPECT_EQ(r.out, ASM_BANNER +
                         "Record #1 changed since BASE.LST was made, not applied: base \"old\", now \"theirs\", "
                         "yours \"mine\"\n" +
                         done(3) + "0 records and 0 prompt files would change\n"
                                   "1 record changed since BASE.LST was made, not applied\n");
    EXPECT_EQ(r.status, 1);
}

// What BASE cannot be, before anything is written (exit status 2).
TEST(Base, Refusals)
{
    std::string many_lines;
    for (int n = 1; n <= 4; ++n)
        many_lines += listing_line(n, '0', "other " + std::to_string(n));
    const struct {
        const char* name;
        std::string base;              // "" : the argument names another file
        std::vector<std::string> args;
        std::string out;               // what stdout ends with ("" : usage on stderr)
    } cases[] = {
        {"the listing itself", "", {"--base=IN.LST", "IN.LST", "REC", "P"}, "Same file given twice: IN.LST\n"},
        {"the record file", "", {"--base=REC", "IN.LST", "REC", "P"}, "Same file given twice: REC\n"},
        {"no such file", "", {"--base=NONE.LST", "IN.LST", "REC", "P"}, "Could not open file: NONE.LST\n"},
        {"a record named twice", listing_line(1, '0', "one") + listing_line(1, '0', "uno"),
         {"--base=BASE.LST", "IN.LST", "REC", "P"},
         "BASE.LST names record #1 twice, in lines #1 and #2: give the listing as zeldisas wrote it\n"},
        {"lines that name no record", "text\nmore text\n" + listing_line(1, '0', "one"),
         {"--base=BASE.LST", "IN.LST", "REC", "P"},
         "BASE.LST is no listing of REC: 2 of its 3 lines name no record: give the listing as zeldisas wrote it\n"},
        {"another record file's listing", many_lines, {"--base=BASE.LST", "IN.LST", "REC", "P"},
         "BASE.LST is no listing of REC: 4 of its 4 lines match neither their record nor the listing's line (was "
         "it made from another record file, or read with another --code-page or --table?)\n"},
        {"with --po", "", {"--po", "--base=BASE.LST", "IN.LST", "REC", "P"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_records(dir, {{1, "one"}, {2, "two"}, {3, "three"}, {4, "four"}}, 4);
        write_file(dir / "IN.LST", listing_of({{1, "ONE"}, {2, "TWO"}, {3, "THREE"}, {4, "FOUR"}}));
        if (!c.base.empty())
            write_file(dir / "BASE.LST", c.base);
        const std::string before = read_file(dir / "REC");
        RunResult r = zelasm(dir, c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        if (c.out.empty())
            EXPECT_NE(r.err.find("--base is for a listing"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.out, ASM_BANNER + c.out);
        EXPECT_EQ(read_file(dir / "REC"), before);
    }
}

// Two translators take copies of one listing and edit sets that overlap,
// then apply them one after the other, each with --base: each record one
// of them edited holds that one's text; a record both edited holds the
// first one's, and the second run names it as a conflict, unless both
// typed the same text; a record neither edited is untouched. On random
// record files, long texts and prompt files among them.
TEST(Base, TwoTranslatorsLoseNothing)
{
    std::mt19937 rng(20261231u);
    const std::vector<std::string> pool = {"", "yes", "no", "menu", LONG_A, LONG_B, std::string(80, 'c'), "same"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int count = 1 + static_cast<int>(rng() % 30);
        std::map<int, std::string> old;
        for (int n = 1; n <= count; ++n)
            old[n] = rng() % 3 ? "old " + std::to_string(n) + (rng() % 4 ? "" : std::string(80, 'o')) : "";
        TempDir dir;
        write_records(dir, old, count);
        const auto base = listed(dir);
        write_file(dir / "BASE.LST", read_file(dir / "NOW.LST"));
        std::map<int, std::string> first = base, second = base;
        for (int n = 1; n <= count; ++n) {
            const unsigned roll = rng() % 6;
            if (roll == 0 || roll == 2)
                first[n] = pool[rng() % pool.size()] + (roll == 0 ? " 1" : "");
            if (roll == 1 || roll == 2)
                second[n] = roll == 2 && rng() % 2 ? first[n] : pool[rng() % pool.size()] + " 2";
        }
        write_file(dir / "FIRST.LST", listing_of(first));
        write_file(dir / "SECOND.LST", listing_of(second));
        RunResult r1 = zelasm(dir, {"--base=BASE.LST", "FIRST.LST", "REC", "P"});
        ASSERT_EQ(r1.status, 0) << r1.out;
        RunResult r2 = zelasm(dir, {"--base=BASE.LST", "SECOND.LST", "REC", "P"});
        const auto after = listed(dir);
        int conflicts = 0;
        for (int n = 1; n <= count; ++n) {
            SCOPED_TRACE("record " + std::to_string(n));
            const bool by_first = first[n] != base.at(n), by_second = second[n] != base.at(n);
            const bool conflict = by_first && by_second && first[n] != second[n];
            const std::string said = "Record #" + std::to_string(n) + " changed since BASE.LST was made";
            EXPECT_EQ(r2.out.find(said) != std::string::npos, conflict) << r2.out;
            conflicts += conflict;
            // A text of blanks alone shows as nothing.
            auto shown = [](std::string s) {
                while (!s.empty() && s.back() == ' ')
                    s.pop_back();
                return s;
            };
            if (by_first)
                EXPECT_EQ(after.at(n), shown(first[n]));
            else if (by_second)
                EXPECT_EQ(after.at(n), shown(second[n]));
            else
                EXPECT_EQ(after.at(n), base.at(n));
        }
        EXPECT_EQ(r2.status, conflicts ? 1 : 0) << r2.out;
    }
}

} // namespace
