// --limits=FILE: the product's limits on its texts' lengths. A broken
// limits file stops either program before anything is read or written;
// zelasm names every text over its limit (the text a record ends the run
// with), in record order, and applies it all the same; zeldisas --po puts
// each entry's limit into the template, where gettext's and Translate
// Toolkit's tools carry it to the translation that zelasm reads.
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Records 1 to 4 of types '0' to '3', record 3's text in a prompt file.
void make_tree(const TempDir& dir)
{
    make_dir(dir / "P");
    const std::string long_text(100, 'x');
    write_file(dir / "P/prm3", long_text);
    write_file(dir / "REC", record_file(record('0', "Open the file") + record('1', "Save") +
                                        record('2', "%P\\prm3.") + record('3', "Quit now")));
}

std::string over(int record, long length, long line, int limit)
{
    return "Record #" + std::to_string(record) + ": text of " + std::to_string(length) + " characters in line #" +
           std::to_string(line) + ", over its limit of " + std::to_string(limit) + " by " +
           std::to_string(length - limit) + "\n";
}

// The lines of `text` that say a text is over its limit, in order.
std::string overflows(const std::string& text)
{
    std::istringstream in(text);
    std::string lines;
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find("Record #");
        if (at != std::string::npos && line.find("over its limit") != std::string::npos)
            lines += line.substr(at) + "\n";
    }
    return lines;
}

struct BrokenFile {
    const char* name;
    const char* limits;
    const char* message; // what follows "limits L"
};

TEST(Limits, ABrokenFileStopsEitherProgramBeforeAnythingIsWritten)
{
    const BrokenFile rows[] = {
        {"no limit", "# fine\n2 10\n3\n", ", line 3: not a limit (N LIMIT, FIRST-LAST LIMIT or type T LIMIT)"},
        {"record 0", "0 10\n", ", line 1: record 0 is out of range (1 to 32767)"},
        {"record past the last", "1-32768 10\n", ", line 1: record 32768 is out of range (1 to 32767)"},
        {"backwards range", "\n9-3 10\n", ", line 2: a range that ends before it starts"},
        {"type no digit", "type A 10\n", ", line 1: a type is one digit, as the listing's type column shows it"},
        {"limit too high", "1 250\n", ", line 1: a limit of 250 characters: a text may have 1 to 249"},
        {"limit 0", "1 0\n", ", line 1: a limit of 0 characters: a text may have 1 to 249"},
        {"words after it", "1 10 words\n", ", line 1: not a limit (N LIMIT, FIRST-LAST LIMIT or type T LIMIT)"},
        {"negative", "1 -5\n", ", line 1: not a limit (N LIMIT, FIRST-LAST LIMIT or type T LIMIT)"},
        {"huge number", "1 99999999999999999999\n",
         ", line 1: a limit of 1000000 characters: a text may have 1 to 249"},
        {"missing", nullptr, ": cannot be read"},
    };
    for (const BrokenFile& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        make_tree(dir);
        if (row.limits)
            write_file(dir / "L", row.limits);
        write_file(dir / "IN.LST", listing_line(1, '0', "Changed"));
        const auto before = read_tree(dir.path);
        const std::string message = std::string("limits L") + row.message + "\n";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--limits=L", "IN.LST", "REC", "P"}, {"-n", "--limits", "L", "IN.LST", "REC", "P"},
              {"--po", "--code-page=437", "--limits=L", "REC", "OUT.pot"}}) {
            const bool assembles = args.back() == "P";
            const RunResult r = assembles ? zelasm(dir, args) : zeldisas(dir, args);
            EXPECT_EQ(r.status, 2) << r.out << r.err;
            EXPECT_EQ(r.err, (assembles ? "zelasm: " : "zeldisas: ") + message);
            EXPECT_EQ(read_tree(dir.path), before);
        }
    }
}

// Under -C the file is named as the command was typed, as a table is.
TEST(Limits, UnderDirectoryTheFileIsNamedAsTyped)
{
    TempDir dir;
    make_dir(dir / "GAME");
    TempDir game;
    make_tree(game);
    write_file(game / "L", "7 300\n");
    write_file(game / "IN.LST", listing_line(1, '0', "Changed"));
    const RunResult a = zelasm(dir, {"-C", game.path, "--limits=L", "IN.LST", "REC", "P"});
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.err, "zelasm: limits " + game.path + "/L, line 1: a limit of 300 characters: a text may have 1 to 249\n");
    const RunResult d = zeldisas(dir, {"-C", game.path, "--po", "--code-page=437", "--limits=L", "REC", "T.pot"});
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.err, "zeldisas: limits " + game.path + "/L, line 1: a limit of 300 characters: a text may have 1 to 249\n");
}

struct Rule {
    const char* name;
    const char* limits;
    int record1, record2, record4; // the limit each ends with, 0 for none
};

// Which line gives each record its limit: the later of those that match.
TEST(Limits, TheLaterLineThatMatchesARecordWins)
{
    const Rule rows[] = {
        {"one record", "1 5\n", 5, 0, 0},
        {"comments and blanks", "# menu\n\n  1 5   # the title\n\t4\t6\n", 5, 0, 6},
        {"range", "1-4 3\n", 3, 3, 3},
        {"type after range", "1-4 3\ntype 1 2\n", 3, 2, 3},
        {"range after type", "type 1 2\n1-4 3\n", 3, 3, 3},
        {"record after type", "type 3 7\n4 2\n", 0, 0, 2},
        {"type after record", "4 2\ntype 3 7\n", 0, 0, 7},
        {"type 0", "type 0 12\n", 12, 0, 0},
        {"the same record twice", "2 1\n2 3\n", 0, 3, 0},
    };
    for (const Rule& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        make_tree(dir);
        write_file(dir / "L", row.limits);
        // Record 1 "Open the file" (13), 2 "Save" (4), 4 "Quit now" (8).
        write_file(dir / "IN.LST", listing_line(1, '0', "Open the file") + listing_line(2, '1', "Save") +
                                       listing_line(4, '3', "Quit now"));
        std::string expected;
        const int limits[] = {row.record1, row.record2, 0, row.record4};
        const long lengths[] = {13, 4, 0, 8};
        for (int n = 1; n <= 4; ++n)
            if (limits[n - 1] && lengths[n - 1] > limits[n - 1])
                expected += over(n, lengths[n - 1], n == 4 ? 3 : n, limits[n - 1]);
        const RunResult r = zelasm(dir, {"--check", "--limits=L", "IN.LST", "REC", "P"});
        EXPECT_EQ(overflows(r.out), expected) << r.out;
        EXPECT_EQ(r.status, expected.empty() ? 0 : 1) << r.out;
    }
}

// A record file of random texts (some in prompt files) and random limits;
// a listing of some of its records edited at random, some named twice.
// --check names exactly the texts over their limits, as the last line for
// each record leaves it; the plain run writes what it writes without
// limits, says the same on standard error, and its standard output is
// the run's without limits.
TEST(Limits, CheckNamesExactlyTheTextsOverTheirLimits)
{
    std::mt19937 random(20261231);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int count = 1 + static_cast<int>(random() % 40);
        TempDir dir;
        make_dir(dir / "P");
        std::string body;
        std::vector<char> types;
        auto text_of = [&](std::size_t length) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i)
                text += static_cast<char>('a' + random() % 26);
            return text;
        };
        for (int n = 1; n <= count; ++n) {
            const char type = static_cast<char>('0' + random() % 4);
            types.push_back(type);
            std::string text = text_of(random() % 3 == 0 ? 78 + random() % 100 : random() % 60);
            if (text.size() >= 78) {
                write_file(dir / ("P/prm" + std::to_string(n)), text);
                text = "%P\\prm" + std::to_string(n) + ".";
            }
            body += record(type, text);
        }
        write_file(dir / "REC", record_file(body));
        // Limits: records, ranges and types, in random order.
        std::string limits;
        std::map<int, int> limit; // what the later line gives each record
        const int rules = static_cast<int>(random() % 8);
        std::vector<std::pair<int, int>> by_type_rules;
        std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> all; // (kind/first,last),(limit, type)
        for (int i = 0; i < rules; ++i) {
            const int value = 1 + static_cast<int>(random() % 120);
            if (random() % 3 == 0) {
                const int type = static_cast<int>(random() % 4);
                limits += "type " + std::to_string(type) + " " + std::to_string(value) + "\n";
                for (int n = 1; n <= count; ++n)
                    if (types[n - 1] == '0' + type)
                        limit[n] = value;
            } else {
                const int first = 1 + static_cast<int>(random() % count);
                const int last = first + static_cast<int>(random() % 5);
                limits += std::to_string(first) + (last > first ? "-" + std::to_string(last) : "") + " " +
                          std::to_string(value) + "\n";
                for (int n = first; n <= last; ++n)
                    limit[n] = value;
            }
        }
        write_file(dir / "L", limits);
        // The listing: some records, each maybe twice, their texts new.
        std::string listing;
        std::map<int, std::pair<std::string, long>> last; // record: text, line
        long line = 0;
        for (int n = 1; n <= count; ++n)
            for (int times = static_cast<int>(random() % 3); times > 0; --times) {
                const std::string text = text_of(random() % 4 == 0 ? 78 + random() % 150 : 1 + random() % 70);
                listing += listing_line(n, types[n - 1], text);
                last[n] = {text, ++line};
            }
        write_file(dir / "IN.LST", listing);
        std::string expected;
        for (const auto& [n, seen] : last)
            if (limit.count(n) && static_cast<int>(seen.first.size()) > limit[n])
                expected += over(n, static_cast<long>(seen.first.size()), seen.second, limit[n]);

        const RunResult check = zelasm(dir, {"--check", "--limits=L", "IN.LST", "REC", "P"});
        EXPECT_EQ(overflows(check.out), expected) << limits << check.out;
        if (!expected.empty()) {
            EXPECT_EQ(check.status, 1);
        }

        TempDir plain;
        write_file(plain / "REC", read_file(dir / "REC"));
        write_file(plain / "IN.LST", listing);
        make_dir(plain / "P");
        for (const auto& [name, bytes] : prompt_files(dir))
            write_file(plain / ("P/" + name), bytes);
        const RunResult without = zelasm(plain, {"IN.LST", "REC", "P"});
        const RunResult with = zelasm(dir, {"--limits=L", "IN.LST", "REC", "P"});
        EXPECT_EQ(with.status, without.status);
        EXPECT_EQ(with.out, without.out);
        EXPECT_EQ(overflows(with.err), expected);
        EXPECT_EQ(read_file(dir / "REC"), read_file(plain / "REC"));
        EXPECT_EQ(prompt_files(dir), prompt_files(plain));
    }
}

TEST(Limits, TheReportNamesThemAndCountsThem)
{
    TempDir dir;
    make_tree(dir);
    write_file(dir / "L", "1-4 6\n");
    write_file(dir / "IN.LST", listing_line(1, '0', "Open it") + listing_line(2, '1', "Save") +
                                   listing_line(4, '3', "Quit at once"));
    const RunResult n = zelasm(dir, {"-n", "--limits=L", "IN.LST", "REC", "P"});
    EXPECT_EQ(n.status, 0);
    const std::string tail = over(1, 7, 1, 6) + over(4, 12, 3, 6) + done(3) +
                             "2 records and 0 prompt files would change\n2 texts over their limits\n";
    EXPECT_EQ(n.out.substr(n.out.size() - tail.size()), tail) << n.out;
    // Within its limits (record 3, which no line names, has none), a run says so.
    write_file(dir / "L", "1-2 60\n4 60\n");
    const RunResult fits = zelasm(dir, {"-n", "--limits=L", "IN.LST", "REC", "P"});
    EXPECT_NE(fits.out.find("would change\n0 texts over their limits\n"), std::string::npos) << fits.out;
}

TEST(Limits, VerboseShowsARulerOnATerminalOnly)
{
    SKIP_UNDER_WINE("a pseudo-terminal is no Windows console");
    TempDir dir;
    make_tree(dir);
    write_file(dir / "L", "4 12\n");
    write_file(dir / "IN.LST", listing_line(4, '3', "Quit at once, now"));
    RunOptions terminal;
    terminal.terminal = true;
    const std::string ruler = "    Quit at once, now\n    ----+----1-|\n";
    const RunResult on = zelasm(dir, {"-nv", "--limits=L", "IN.LST", "REC", "P"}, terminal);
    EXPECT_NE(on.out.find(over(4, 17, 1, 12).substr(0, 60)), std::string::npos) << on.out;
    EXPECT_NE(on.out.find(ruler), std::string::npos) << on.out;
    const RunResult off = zelasm(dir, {"-nv", "--limits=L", "IN.LST", "REC", "P"});
    EXPECT_EQ(off.out.find("----+----1"), std::string::npos) << off.out;
}

TEST(Limits, AListingWithoutPoCannotCarryThem)
{
    TempDir dir;
    make_tree(dir);
    write_file(dir / "L", "1 5\n");
    const RunResult r = zeldisas(dir, {"--limits=L", "REC", "OUT.LST"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zeldisas: --limits goes into a PO template's entries: give --po too (zelasm checks a "
                     "listing by it)\n");
    EXPECT_FALSE(file_exists(dir / "OUT.LST"));
}

// The template's limits, in a translation made from it by each tool: what
// the translation says of its texts over their limits.
class LimitsThroughTools : public testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("msgmerge") || !have_tool("po2xliff"))
            GTEST_SKIP() << "gettext's or Translate Toolkit's tools are not installed (tools/install-build-deps)";
        make_tree(dir);
        write_file(dir / "L", "1 6\n3 20\ntype 3 5\n");
        ASSERT_EQ(zeldisas(dir, {"--po", "--code-page=437", "--limits=L", "REC", "T.pot"}).status, 0);
    }

    // `make` turns T.pot into IN.po, translated: zelasm --check without
    // --limits says its texts over the limits the template gave.
    void carries_limits(const std::string& make)
    {
        std::string out;
        ASSERT_EQ(shell_in(dir, make, &out), 0) << out;
        const RunResult r = zelasm(dir, {"--po", "--check", "IN.po", "REC", "P"});
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string po = read_file(dir / "IN.po");
        EXPECT_EQ(overflows(r.out), over(1, 16, line_of(po, 1), 6) +
                                        over(3, 103, line_of(po, 3), 20) +
                                        over(4, 11, line_of(po, 4), 5))
            << r.out;
    }

    // The line of record `number`'s msgid.
    static long line_of(const std::string& po, int number)
    {
        std::istringstream in(po);
        long n = 0;
        bool context = false;
        for (std::string line; std::getline(in, line);) {
            ++n;
            // xliff2po leaves the reference alone to name it.
            if (line.rfind("#: ", 0) == 0 || line.rfind("msgctxt ", 0) == 0)
                context = line == "#: REC:" + std::to_string(number) ||
                          line == "msgctxt \"" + std::to_string(number) + "\"";
            else if (context && line.rfind("msgid ", 0) == 0)
                return n;
        }
        return -1;
    }

    TempDir dir;
};

// Every translation is "Fr " and the source.
const char FILL[] = "sed -e '/^msgid \"\"$/,/^$/b' -e '/^msgid /{h;p;s/^msgid \"/msgstr \"Fr /;n;/^msgstr/d}' ";

TEST_F(LimitsThroughTools, TheTemplateCarriesThemAsCommentAndFlag)
{
    const std::string pot = read_file(dir / "T.pot");
    EXPECT_NE(pot.find("#. max-length: 6\n#: REC:1\n#, max-length:6\nmsgctxt \"1\""), std::string::npos) << pot;
    EXPECT_NE(pot.find("#. max-length: 20\n#: REC:3\n#, max-length:20\nmsgctxt \"3\""), std::string::npos);
    EXPECT_NE(pot.find("#. max-length: 5\n#: REC:4\n#, max-length:5\nmsgctxt \"4\""), std::string::npos);
    EXPECT_EQ(pot.find("max-length: 6\n#: REC:2"), std::string::npos);
    std::string out;
    EXPECT_EQ(shell_in(dir, "msgfmt --check -o /dev/null T.pot", &out), 0) << out;
}

TEST_F(LimitsThroughTools, Msginit)
{
    carries_limits("msginit --no-translator -l fr -i T.pot -o - | " + std::string(FILL) + "> IN.po");
}

TEST_F(LimitsThroughTools, MsgmergeFromTheTemplateToAnOldTranslation)
{
    // The old translation was made before the template had limits.
    std::string old = read_file(dir / "T.pot");
    for (std::size_t at; (at = old.find("#. max-length")) != std::string::npos;)
        old.erase(at, old.find('\n', at) + 1 - at);
    for (std::size_t at; (at = old.find("#, max-length")) != std::string::npos;)
        old.erase(at, old.find('\n', at) + 1 - at);
    write_file(dir / "old.pot", old);
    carries_limits(std::string(FILL) + "old.pot > old.po && msgmerge -q old.po T.pot -o IN.po");
}

TEST_F(LimitsThroughTools, Msgcat)
{
    carries_limits(std::string(FILL) + "T.pot > A.po && msgcat A.po -o IN.po");
}

TEST_F(LimitsThroughTools, Po2xliffAndBack)
{
    carries_limits(std::string(FILL) + "T.pot > A.po && po2xliff -i A.po -o A.xlf && xliff2po -i A.xlf -o B.po && "
                                       "sed '/^#, fuzzy$/d' B.po > IN.po");
}

// The limits file wins over what an entry carries.
TEST_F(LimitsThroughTools, TheLimitsFileWins)
{
    std::string out;
    ASSERT_EQ(shell_in(dir, std::string(FILL) + "T.pot > IN.po", &out), 0) << out;
    write_file(dir / "L2", "1 40\n");
    const RunResult r = zelasm(dir, {"--po", "--check", "--limits=L2", "IN.po", "REC", "P"});
    const std::string po = read_file(dir / "IN.po");
    EXPECT_EQ(overflows(r.out), over(3, 103, line_of(po, 3), 20) + over(4, 11, line_of(po, 4), 5))
        << r.out;
}

} // namespace
