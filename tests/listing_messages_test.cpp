// What zelasm says of a listing, so that a translator can act on it: the
// references and the lines a listing lost, by how much a line is too long,
// every fault of a line at once, and what reaches the console (UTF-8 with
// a code page, nothing on a terminal that hides or reorders the text).
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string SKIP = ", skipping...\r\n";
const char* const REPORTS[] = {"-n", "-v", "--check"};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Runs zelasm with `options` before the three names IN.LST REC P.
RunResult assemble(const TempDir& dir, std::vector<std::string> options, const RunOptions& run = {})
{
    for (const char* name : {"IN.LST", "REC", "P"})
        options.push_back(name);
    return zelasm(dir, options, run);
}

bool valid_utf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t k = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (k == 0 || i + k > s.size())
            return false;
        for (std::size_t j = 1; j < k; ++j)
            if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80)
                return false;
        i += k;
    }
    return true;
}

// Records 2 to 4 refer to their prompt files: prm2 is there, prm3 is
// there as PRM3 (DOS ignores case, and so do the tools), prm4 is not.
// Record 5 already refers to the missing prm5.
std::string reference_records()
{
    return record_file(record('0', "old 1") + record('0', "old 2") + record('0', "old 3") + record('0', "old 4") +
                       record('0', "%P\\prm5."));
}

// A reference typed into a line to a prompt file that does not exist is
// warned of where a translator looks before the files change; one to a
// file that is there, in any case, or that the run writes, is not, and
// neither is a reference the record held already. A plain run says
// nothing new.
TEST(ListingMessages, ReferencesToMissingPromptFiles)
{
    const std::string missing4 = "Warning: record #4: line #1 refers to prompt file P\\prm4., which does not exist\n";
    const std::string long_text(90, 'w');
    struct Case {
        const char* name;
        std::string listing;
        long lines;
        std::string warning;   // "" for none of a missing file
        int check_status;
    } cases[] = {
        {"a reference to an existing file", listing_line(2, '0', "%P\\prm2."), 1, "", 0},
        {"a reference to a file there in another case", listing_line(3, '0', "%P\\prm3."), 1, "", 0},
        {"a reference spelled in another case to an existing file", listing_line(3, '0', "%p\\PRM3."), 1, "", 1},
        {"a reference to a missing file", listing_line(4, '0', "%P\\prm4."), 1, missing4, 1},
        {"a reference to a missing file, spelled in another case", listing_line(4, '0', "%p\\PRM4."), 1,
         "Warning: record #4: line #1 refers to prompt file p\\PRM4., which does not exist\n", 1},
        {"a reference to the file a later line writes",
         listing_line(1, '0', "%P\\prm4.") + listing_line(4, '0', long_text), 2, "", 1},
        {"a reference the record holds already", listing_line(5, '0', "%P\\prm5."), 1, "", 0},
        {"a reference to a missing file elsewhere", listing_line(1, '0', "%NONE\\prm1."), 1,
         "Warning: record #1: line #1 refers to prompt file NONE\\prm1., which does not exist\n", 1},
    };
    for (const auto& c : cases) {
        for (const char* option : {"", "-n", "-v", "--check"}) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            TempDir dir;
            write_file(dir / "REC", reference_records());
            make_dir(dir / "P");
            write_file(dir / "P/prm2", std::string(80, '2'));
            write_file(dir / "P/PRM3", std::string(80, '3'));
            write_file(dir / "IN.LST", c.listing);
            RunResult r = assemble(dir, *option ? std::vector<std::string>{option} : std::vector<std::string>{});
            if (!*option) {
                EXPECT_EQ(r.out, ASM_BANNER + done(c.lines));
                EXPECT_EQ(r.status, 0);
                continue;
            }
            if (c.warning.empty())
                EXPECT_FALSE(contains(r.out, "which does not exist")) << r.out;
            else
                EXPECT_TRUE(contains(r.out, c.warning)) << r.out;
            EXPECT_EQ(r.status, option[2] == 'c' ? c.check_status : 0) << r.out;
        }
    }
}

// Twelve records as a listing shows them: texts, an empty record, a record
// zeldisas never lists (a line break), and one whose prompt file the
// listing shows.
std::string gap_records()
{
    std::string records;
    for (int i = 1; i <= 12; ++i) {
        if (i == 4)
            records += record('0', "");
        else if (i == 6)
            records += record('0', "broken\nline");
        else if (i == 9)
            records += record('1', "%P\\prm9.");
        else
            records += record('0', "text " + std::to_string(i));
    }
    return record_file(records);
}

// The listing zeldisas writes of `records` (its prompt files in P).
std::vector<std::string> full_listing(const TempDir& dir, const std::string& records, const std::string& page = "")
{
    write_file(dir / "REC", records);
    std::vector<std::string> args = {"REC", "FULL.LST"};
    if (!page.empty())
        args.insert(args.begin(), page);
    zeldisas(dir, args);
    const std::string full = read_file(dir / "FULL.LST");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < full.size();) {
        const std::size_t end = full.find('\n', at) + 1;
        lines.push_back(full.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Lines lost from a full listing leave their records in the old
// language: warned of, each record or run of records once. A listing of
// a few lines on purpose, an unedited one, and records zeldisas never
// lists say nothing.
TEST(ListingMessages, LinesLostFromAListing)
{
    const std::string of = " (the listing names ";
    const std::string seven = of + "7 of the record file's 10 texts)\n";
    struct Case {
        const char* name;
        std::set<int> kept;        // the records whose lines stay; empty for all of them
        std::string warnings;
        int check_status;
    } cases[] = {
        {"an unedited listing", {}, "", 0},
        {"one line lost", {1, 2, 3, 4, 5, 8, 9, 10, 11, 12},
         "Warning: record #7 holds a text but no line names it" + of + "9 of the record file's 10 texts)\n", 1},
        {"lines lost in three places", {1, 2, 4, 5, 8, 9, 10, 11},
         "Warning: record #3 holds a text but no line names it" + seven +
             "Warning: record #7 holds a text but no line names it" + seven +
             "Warning: record #12 holds a text but no line names it" + seven,
         1},
        {"a run of lines lost", {1, 2, 3, 4, 5, 7, 8, 9},
         "Warning: records #10 to #12 hold texts but no line names them" + seven, 1},
        {"the empty record's line lost", {1, 2, 3, 5, 7, 8, 9, 10, 11, 12}, "", 0},
        {"a few lines on purpose", {2, 5}, "", 0},
        {"half the texts", {1, 2, 3, 5, 7}, "", 0},
    };
    for (const auto& c : cases) {
        for (const char* option : REPORTS) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            TempDir dir;
            make_dir(dir / "P");
            write_file(dir / "P/prm9", std::string(90, '9'));
            std::string listing;
            for (const std::string& line : full_listing(dir, gap_records()))
                if (c.kept.empty() || c.kept.count(std::stoi(line)))
                    listing += line;
            write_file(dir / "IN.LST", listing);
            RunResult r = assemble(dir, {option});
            std::string warnings;
            for (std::size_t at = r.out.find("Warning: record"); at != std::string::npos;
                 at = r.out.find("Warning: record", at + 1))
                warnings += r.out.substr(at, r.out.find('\n', at) + 1 - at);
            EXPECT_EQ(warnings, c.warnings) << r.out;
            EXPECT_EQ(r.status, option[2] == 'c' ? c.check_status : 0);
        }
    }
}

// A line skipped for what it holds still names its record; a record that
// zeldisas leaves out (a byte with no character in the code page) has no
// line to lose. A PO file names only what is translated: no warning there.
TEST(ListingMessages, LinesThatCountAsThere)
{
    TempDir dir;
    std::string records;
    for (int i = 1; i <= 6; ++i)
        records += record('0', i == 3 ? std::string("no \xD5 in 857") : "text " + std::to_string(i));
    const std::vector<std::string> lines = full_listing(dir, record_file(records), "--code-page=857");
    ASSERT_EQ(lines.size(), 5u);
    std::string listing;
    for (const std::string& line : lines)
        listing += line.substr(0, 3) == "  5" ? "  5 0 " + std::string(300, 'x') + "\r\n" : line;
    write_file(dir / "IN.LST", listing);
    RunResult r = assemble(dir, {"--check", "--code-page=857"});
    EXPECT_FALSE(contains(r.out, "no line names")) << r.out;
    EXPECT_TRUE(contains(r.out, "Line too long in line #4 (record #5: 300 code-page bytes")) << r.out;
    EXPECT_EQ(r.status, 1);

    write_file(dir / "IN.PO", "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                              "\"X-DOS-Code-Page: 857\\n\"\n\nmsgctxt \"1\"\nmsgid \"text 1\"\nmsgstr \"eins\"\n");
    RunResult po = zelasm(dir, {"--check", "--po", "--code-page=857", "IN.PO", "REC", "P"});
    EXPECT_FALSE(contains(po.out, "no line names")) << po.out;
    EXPECT_EQ(po.status, 0) << po.out;
}

// On random record files: the unedited listing says nothing of lost
// lines, and with fewer than half its texts' lines lost it names exactly
// the records that lost a line and hold a text.
TEST(ListingMessages, LostLinesAreExactlyThoseDeleted)
{
    std::mt19937 rng(20);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int count = 1 + static_cast<int>(rng() % 60);
        std::string records;
        std::set<int> texts;
        for (int i = 1; i <= count; ++i) {
            switch (rng() % 6) {
            case 0: records += record('0', ""); break;
            case 1: records += record('0', "cut\rhere"); break;
            default:
                records += record(static_cast<char>('0' + rng() % 10), "t" + std::to_string(rng() % 1000) + "  x");
                texts.insert(i);
            }
        }
        TempDir dir;
        const std::vector<std::string> lines = full_listing(dir, record_file(records));
        std::set<int> lost;
        std::string listing;
        for (const std::string& line : lines) {
            const int number = std::stoi(line);
            if (round > 0 && texts.count(number) && (lost.size() + 1) * 2 < texts.size() && rng() % 3 == 0)
                lost.insert(number);
            else
                listing += line;
        }
        write_file(dir / "IN.LST", listing);
        RunResult r = assemble(dir, {"--check"});
        std::set<int> warned;
        for (std::size_t at = r.out.find("Warning: record"); at != std::string::npos;
             at = r.out.find("Warning: record", at + 1)) {
            const int first = std::stoi(r.out.substr(r.out.find('#', at) + 1));
            int last = first;
            if (r.out.compare(at, 17, "Warning: records ") == 0)
                last = std::stoi(r.out.substr(r.out.find('#', r.out.find(" to ", at)) + 1));
            for (int n = first; n <= last; ++n)
                warned.insert(n);
        }
        EXPECT_EQ(warned, lost) << r.out;
        EXPECT_EQ(r.status, lost.empty() ? 0 : 1) << r.out;
    }
}

// A line too long says, where a translator looks before the files change,
// which record it is for, how long its text is in code-page bytes and
// how much fits; the plain run's message stays. Every fault of a line is
// said at once.
TEST(ListingMessages, LinesTooLong)
{
    const std::string fits = "; at most 249 fit a prompt file, 77 stay in the record)";
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC";
    std::string many_e;
    for (int i = 0; i < 250; ++i)
        many_e += e_acute;
    std::string huge_e;
    for (int i = 0; i < 1200; ++i)
        huge_e += e_acute;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string listing;
        std::string plain;    // between the banner and the closing line
        std::string report;   // with -n, -v and --check
    } cases[] = {
        {"a text of 262 bytes", {}, listing_line(12, '0', std::string(262, 'a')),
         error_in_line("Line too long", 1),
         "Line too long in line #1 (record #12: 262 code-page bytes" + fits + SKIP},
        {"from record 1000 on, a column less", {}, "1000 0 " + std::string(249, 'a') + "\r\n",
         error_in_line("Line too long", 1),
         "Line too long in line #1 (record #1000: 249 code-page bytes; at most 248 fit a prompt file, 77 stay in "
         "the record)" + SKIP},
        {"code-page bytes, not UTF-8 ones", {"--code-page=437"}, listing_line(7, '0', many_e),
         error_in_line("Line too long", 1),
         "Line too long in line #1 (record #7: 250 code-page bytes" + fits + SKIP},
        {"a line too long to be read whole", {"--code-page=437"}, listing_line(7, '0', huge_e),
         error_in_line("Line too long", 1),
         "Line too long in line #1 (record #7: at least 854 code-page bytes" + fits + SKIP},
        // Under the sanitizers, this once read past the line's buffer.
        {"a first line after a byte order mark, too long to be read whole", {"--code-page=437"},
         "\xEF\xBB\xBF" + listing_line(7, '0', huge_e), error_in_line("Line too long", 1),
         "Line too long in line #1 (record #7: at least 854 code-page bytes" + fits + SKIP},
        {"a text that fits, in a line that does not", {}, "      12 0 " + std::string(247, 'a') + "\r\n",
         error_in_line("Line too long", 1),
         "Line too long in line #1 (258 code-page bytes, at most 255 fit a line)" + SKIP},
        {"a character not in the code page, and too long", {"--code-page=437"},
         listing_line(7, '0', euro + std::string(255, 'c') + "\xE2\x80\x99"),
         error_in_line("U+20AC (" + euro + ") at column 7 is not in code page 437", 1) +
             error_in_line("U+2019 (\xE2\x80\x99) at column 263 is not in code page 437", 1) +
             error_in_line("Line too long", 1),
         error_in_line("U+20AC (" + euro + ") at column 7 is not in code page 437", 1) +
             error_in_line("U+2019 (\xE2\x80\x99) at column 263 is not in code page 437", 1) +
             "Line too long in line #1 (record #7: 257 code-page bytes" + fits + SKIP},
        {"a character not in the code page, in a line too long to be read whole", {"--code-page=437"},
         listing_line(7, '0', euro + huge_e), error_in_line("U+20AC (" + euro + ") at column 7 is not in code page 437", 1) +
             error_in_line("Line too long", 1),
         error_in_line("U+20AC (" + euro + ") at column 7 is not in code page 437", 1) +
             "Line too long in line #1 (record #7: at least 855 code-page bytes" + fits + SKIP},
    };
    for (const auto& c : cases) {
        for (const char* option : {"", "-n", "-v", "--check"}) {
            SCOPED_TRACE(std::string(c.name) + " " + option);
            TempDir dir;
            write_file(dir / "REC", three_records());
            write_file(dir / "IN.LST", c.listing);
            std::vector<std::string> options = c.options;
            if (*option)
                options.push_back(option);
            RunResult r = assemble(dir, options);
            const std::string end = *option ? std::string(option[1] == 'v' ? "0 records and 0 prompt files changed\n"
                                                                            : "0 records and 0 prompt files would change\n")
                                            : "";
            EXPECT_EQ(r.out, ASM_BANNER + (*option ? c.report : c.plain) + done(1) + end);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(read_file(dir / "REC"), three_records());
        }
    }
}

// With a code page everything zelasm prints is UTF-8, as the listing is,
// progress lines included, on a terminal or not; without one, redirected
// output keeps the record file's bytes as it always did.
TEST(ListingMessages, WithACodePageTheOutputIsUtf8)
{
    TempDir dir;
    std::string records;
    for (int i = 1; i <= 40; ++i) {
        std::string text = "r" + std::to_string(i) + " ";
        for (int b = 0x80 + (i - 1) * 4; b < 0x80 + i * 4 && b <= 0xFF; ++b)
            text += static_cast<char>(b);
        records += record('0', text);
    }
    std::string listing;
    for (const std::string& line : full_listing(dir, record_file(records), "--code-page=437"))
        listing += line.substr(0, line.size() - 2) + " \xE2\x94\x80\r\n";  // every text changes
    write_file(dir / "IN.LST", listing);
    for (const char* option : {"-n", "-v"}) {
        SCOPED_TRACE(option);
        RunResult r = assemble(dir, {"--code-page=437", option});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(valid_utf8(r.out)) << r.out;
        // Record 20 holds 0xCC to 0xCF: ╠═╬╧.
        EXPECT_TRUE(contains(r.out, "20 0 r20 \xE2\x95\xA0\xE2\x95\x90\xE2\x95\xAC\xE2\x95\xA7 \xE2\x94\x80...")) << r.out;
        EXPECT_TRUE(contains(r.out, "Record #40: \"r40\" becomes \"r40 \xE2\x94\x80\"\n")) << r.out;
    }

    TempDir bytes;
    write_file(bytes / "REC", record_file(std::string(19 * 80, ' ') + record('0', "old")));
    write_file(bytes / "IN.LST", " 20 0 caf\x82 \x1b[1m\r\n");
    RunResult r = assemble(bytes, {"-n"});
    EXPECT_EQ(r.out, ASM_BANNER + "20 0 caf\x82 \x1b[1m..." + std::string(22, ' ') + "\r" +
                         "Record #20: \"old\" becomes \"caf\x82 \x1b[1m\"\n" + done(1) +
                         "1 record and 0 prompt files would change\n");
}

// A character that shows nothing or reorders the rest of the line would
// hide on a terminal what a message says: it shows as its code point
// there, in the progress line, the report and a refused character's
// message. Redirected, a text keeps its characters.
TEST(ListingMessages, OnATerminalInvisibleCharactersShowAsCodePoints)
{
    SKIP_UNDER_WINE("a pseudo-terminal is no Windows console");
    const std::string rlo = "\xE2\x80\xAE", zwsp = "\xE2\x80\x8B";
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        RunOptions run;
        run.terminal = terminal;
        const std::string records = record_file(std::string(19 * 80, ' ') + record('0', "old"));

        // Without a code page: the bytes are UTF-8, as a terminal reads them.
        TempDir dir;
        write_file(dir / "REC", records);
        const std::string text = "abc" + rlo + "def" + zwsp + "g";
        write_file(dir / "IN.LST", " 20 0 " + text + "\r\n");
        RunResult r = assemble(dir, {"-n", "--code-page=bytes"}, run);
        const std::string shown = terminal ? "abcU+202EdefU+200Bg" : text;
        EXPECT_EQ(r.out, ASM_BANNER + "20 0 " + shown + "..." + std::string(22, ' ') + "\r" + "Record #20: \"old\" becomes \"" +
                             shown + "\"\n" + done(1) + "1 record and 0 prompt files would change\n");

        // Code page 850 has a soft hyphen (0xF0).
        TempDir page;
        write_file(page / "REC", records);
        write_file(page / "IN.LST", " 20 0 soft\xC2\xADhyphen\r\n");
        r = assemble(page, {"-n", "--code-page=850"}, run);
        const std::string hyphen = terminal ? "softU+00ADhyphen" : "soft\xC2\xADhyphen";
        EXPECT_TRUE(contains(r.out, "Record #20: \"old\" becomes \"" + hyphen + "\"\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "20 0 " + hyphen + "...")) << r.out;

        // Refused: the code point names it, the character is never printed.
        write_file(page / "IN.LST", " 20 0 abc" + rlo + "def\r\n");
        r = assemble(page, {"--code-page=437"}, run);
        EXPECT_EQ(r.out, ASM_BANNER + error_in_line("U+202E (?) at column 10 is not in code page 437", 1) + done(1));
    }
}

} // namespace
