// End-to-end runs of the built zelasm on fixtures written here.
#include "program_fixtures.h"
#include "../assembler/commit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A row is a listing applied to the three-record file, with all that must be true afterwards. The
// prompts map goes from file name to content, so {} means that no prompt file may exist.
struct ApplyCase {
    const char* name;
    std::string listing;
    std::string console;   // between the banner and the closing line
    long lines;
    int status;
    std::string records;   // the record file afterwards
    std::map<std::string, std::string> prompts;   // the prompts directory afterwards
};

TEST(Zelasm, AppliesListings)
{
    // The lengths sit on the limits: 77 characters still fit in a record and 78 do not. Text of
    // 249 after the six characters "  3 1 " makes a line of 255, the longest one accepted.
    const std::string base = three_records();
    const std::string t77(77, 's'), t78(78, 'l'), t249(249, 'm');
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
    // The header and three records take 320 bytes and record 5 ends at byte 480, hence 160 more.
    // Record 4, which no line names, stays all zero bytes.
    std::string grown = base + std::string(160, '\0');
    grown = with_text(grown, 5, "far");
    // A rejected line is reported and counted, and the lines after it still apply. Strings with a
    // zero byte give their length (19 and 17), since a plain literal would end at that byte.
    // Ctrl-Z after text keeps that line, so two lines count; at the start of a line it adds none,
    // so one counts. It is reported and gives status 1 when more text follows, but passes silently
    // when just a line end does.
    const ApplyCase cases[] = {
        {"77 characters stay in the record", "  2 0 " + t77 + "\r\n", "", 1, 0,
         with_text(base, 2, t77), {}},
        {"78 characters go to a prompt file", "  2 0 " + t78 + "\r\n", "", 1, 0,
         with_text(base, 2, "%P\\prm2."), {{"prm2", t78}}},
        {"a 255-character line is read whole", "  3 1 " + t249, "", 1, 0,
         with_text(base, 3, "%P\\prm3."), {{"prm3", t249}}},
        {"the type character changes nothing", "  1 9 new\n", "", 1, 0, with_text(base, 1, "new"), {}},
        {"blanks before the text are kept", "  1 0    x\n", "", 1, 0, with_text(base, 1, "   x"), {}},
        {"the later line wins", "  1 0 first\n  1 0 second\n", "", 2, 0, with_text(base, 1, "second"), {}},
        {"the later line wins over a prompt file still waiting",
         "  2 0 " + std::string(80, 'a') + "\n  2 0 " + std::string(80, 'b') + "\n  2 0 short\n  2 0 " +
             std::string(80, 'a') + "\n",
         "", 4, 0, with_text(base, 2, "%P\\prm2."), {{"prm2", std::string(80, 'a')}}},
        {"a record past the end grows the file", "  5 0 far\n", "", 1, 0, grown, {}},
        {"no final line break", "  1 0 a\n  2 0 b", "", 2, 0, with_text(with_text(base, 1, "a"), 2, "b"), {}},
        {"final line break", "  1 0 a\n  2 0 b\n", "", 2, 0, with_text(with_text(base, 1, "a"), 2, "b"), {}},
        {"empty listing", "", "", 0, 0, base, {}},
        {"empty lines and @X lines are skipped silently", "\n@X0F\r\n\n  1 0 a\n", "", 4, 0,
         with_text(base, 1, "a"), {}},
        {"@X before a line", "@X0F  2 1 text\n", "", 1, 0, with_text(base, 2, "text"), {}},
        {"a malformed line only", "abc 0 x\n", error_in_line("Number/Type Error", 1), 1, 1, base, {}},
        {"numbers out of range",
         "  0 0 a\n -1 0 b\n32768 0 c\n99999 0 d\n  1 A e\n",
         error_in_line("Number/Type Error", 1) + error_in_line("Number/Type Error", 2) +
             error_in_line("Number/Type Error", 3) + error_in_line("Number/Type Error", 4) +
             error_in_line("Number/Type Error", 5),
         5, 1, base, {}},
        {"a zero byte", std::string("  1 0 a\0b\n  2 0 ok\n", 19), error_in_line("Number/Type Error", 1), 2, 1,
         with_text(base, 2, "ok"), {}},
        {"a zero byte among the characters @X removes", std::string("@X\0F  3 0 x\n@X\0F\n", 17),
         error_in_line("Number/Type Error", 1) + error_in_line("Number/Type Error", 2), 2, 1, base, {}},
        {"leading zeros count for nothing", "000001 0 six digits\n", "", 1, 0, with_text(base, 1, "six digits"), {}},
        {"a 300-character line between two good ones",
         "  1 0 one\n  2 0 " + std::string(294, 'x') + "\n  3 0 three\n", error_in_line("Line too long", 2), 3,
         1, with_text(with_text(base, 1, "one"), 3, "three"), {}},
        {"a 256-character line", "  1 0 " + std::string(250, 'x') + "\r\n", error_in_line("Line too long", 1),
         1, 1, base, {}},
        {"Ctrl-Z in the middle", "  1 0 a\n  2 0 b\x1A\n  3 0 c\n",
         "Ctrl-Z in line #2 ends the listing, the rest is ignored\r\n", 2, 1,
         with_text(with_text(base, 1, "a"), 2, "b"), {}},
        {"Ctrl-Z at the start of a line", "  1 0 a\n\x1A" "  3 0 c\n",
         "Ctrl-Z in line #2 ends the listing, the rest is ignored\r\n", 1, 1, with_text(base, 1, "a"), {}},
        {"Ctrl-Z at the end", "  1 0 a\r\n\x1A\r\n", "", 1, 0, with_text(base, 1, "a"), {}},
        {"progress every 20th record, 30 characters of the text",
         " 19 0 nineteen\n 20 3 " + forty + "\n 40 1 " + std::string(80, 'q') + "\n",
         "20 3 " + forty.substr(0, 30) + "..." + std::string(22, ' ') + "\r" + "40 1 " + std::string(30, 'q') +
             "..." + std::string(22, ' ') + "\r",
         3, 0,
         [&] {
             // Record 40 is the last one, so 37 records are added to the three. Progress goes by
             // record number, not by line count: the listing has three lines, and the ones for
             // records 20 and 40 are shown while 19 is not.
             std::string r = base + std::string(37 * 80, '\0');
             r = with_text(r, 19, "nineteen");
             r = with_text(r, 20, forty);
             return with_text(r, 40, "%P\\prm40.");
         }(),
         {{"prm40", std::string(80, 'q')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // P is not made here, so the run has to create the prompts directory itself when a row
        // needs it.
        write_file(dir / "REC", base);
        write_file(dir / "IN.LST", c.listing);
        RunResult r = zelasm(dir, {"IN.LST", "REC", "P"});
        EXPECT_EQ(r.out, ASM_BANNER + c.console + done(c.lines));
        EXPECT_EQ(r.status, c.status);
        // The whole file is compared, so a change to the header or to a record that the listing
        // does not name fails the row too.
        EXPECT_EQ(read_file(dir / "REC"), c.records);
        EXPECT_EQ(prompt_files(dir), c.prompts);
    }
}

TEST(Zelasm, RecordNumbersAbove999)
{
    TempDir dir;
    write_file(dir / "REC", three_records());
    // Numbers of four and five digits push the rest of the line to the right, so fields cannot be
    // read at fixed columns. The records come out of order, and the last line has no line end.
    write_file(dir / "IN.LST", "1000 0 thousand\r\n32767 0 last\r\n100 0 hundred\r\n1001 0 " + std::string(90, 'k'));
    RunResult r = zelasm(dir, {"IN.LST", "REC", "P"});
    EXPECT_EQ(r.status, 0);
    std::string bytes = read_file(dir / "REC");
    // 32767 is the highest record number, and the header makes it 32768 blocks of 80. The
    // assertion comes first because substr throws when the file is shorter than the offsets used
    // below.
    ASSERT_EQ(bytes.size(), 80u * 32768);
    // Record 100 starts at byte 8000; the added 1 skips its type byte, as substr(1) does on the
    // expected side.
    EXPECT_EQ(bytes.substr(80 * 100 + 1, 79), record(' ', "hundred").substr(1));
    EXPECT_EQ(bytes.substr(80 * 1000 + 1, 79), record(' ', "thousand").substr(1));
    // Ninety characters go to a prompt file, and its reference carries all four digits of the
    // number.
    EXPECT_EQ(bytes.substr(80 * 1001 + 1, 79), record(' ', "%P\\prm1001.").substr(1));
    EXPECT_EQ(bytes.substr(80 * 32767 + 1, 79), record(' ', "last").substr(1));
    EXPECT_EQ(prompt_files(dir), (std::map<std::string, std::string>{{"prm1001", std::string(90, 'k')}}));
}

// A plain run says on standard error, its standard output unchanged, that
// a line named a record past the file's end and by how many records the
// file grew; a line skipped grows nothing. A report (-n, -v, --check)
// warns in its own lines instead, and --check fails.
TEST(Zelasm, ARecordPastTheEndIsWarnedOf)
{
    const std::string base = three_records();
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string listing;
        int status;
        std::string err;
        std::string warning;   // in the report
        long records_after;
    } cases[] = {
        {"two records", {}, "  5 0 far\n", 0,
         "Warning: line #1 names record #5, past the end of REC: the file grew by 2 records, from 3 to 5\n", "", 5},
        {"the next record", {}, "  4 0 next\n", 0,
         "Warning: line #1 names record #4, past the end of REC: the file grew by 1 record, from 3 to 4\n", "", 4},
        {"the first line of the highest record", {}, "  1 0 a\n  9 0 x\n  9 0 y\n  6 0 z\n", 0,
         "Warning: line #2 names record #9, past the end of REC: the file grew by 6 records, from 3 to 9\n", "", 9},
        {"within the file", {}, "  3 0 c\n", 0, "", "", 3},
        {"a line past the end skipped", {}, "  7 0 " + std::string(300, 'x') + "\n", 1, "", "", 3},
        {"-v", {"-v"}, "  5 0 far\n", 0, "",
         "Warning: the record file grows from 3 to 5 records (line #1 names record #5)\n", 5},
        {"--check", {"--check"}, "  5 0 far\n", 1, "",
         "Warning: the record file grows from 3 to 5 records (line #1 names record #5)\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", base);
        write_file(dir / "IN.LST", c.listing);
        std::vector<std::string> args = c.options;
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_EQ(r.err, c.err);
        // A plain run's standard output holds no warning, as before.
        EXPECT_EQ(r.out.find("Warning: ") != std::string::npos, !c.warning.empty()) << r.out;
        if (!c.warning.empty()) {
            EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
        }
        EXPECT_EQ(static_cast<long>(read_file(dir / "REC").size()), 80 * (c.records_after + 1));
    }
}

// A PO file given as a listing, and a listing given with --po, stop
// before anything is read into the plan, in one line naming the option:
// a PO file's first line that is neither blank nor a comment opens an
// entry, and a listing's first line is a record's in its columns.
// Anything else is read as it always was.
TEST(Zelasm, APoFileAndAListingMistakenForEachOther)
{
    // As zeldisas --po writes a template: two comments, then the header.
    const std::string pot = "# The texts of a record file.\n# msgctxt is the record number.\nmsgid \"\"\nmsgstr \"\"\n"
                            "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"X-DOS-Code-Page: 437\\n\"\n\n"
                            "msgctxt \"1\"\nmsgid \"old 1\"\nmsgstr \"\xC3\xA9\"\n";
    const std::string as_po = "IN.LST is a PO file, not a listing (see line #";
    const std::string as_listing = "IN.LST is a listing, not a PO file (line #1 names record #";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        std::string out;   // after the banner
        int status;
    } cases[] = {
        {"zeldisas's template", {"--code-page=437"}, pot, as_po + "3): give --po to read it\n", 2},
        {"zeldisas's template, no code page", {}, pot, as_po + "3): give --po to read it\n", 2},
        {"zeldisas's template, bytes", {"--code-page=bytes"}, pot, as_po + "3): give --po to read it\n", 2},
        {"blanks and a byte order mark before msgctxt", {"-n", "--code-page=437"},
         "\xEF\xBB\xBF\n  \t\n#, fuzzy\n  msgctxt \"1\"\nmsgid \"old 1\"\nmsgstr \"neu\"\n",
         as_po + "4): give --po to read it\n", 2},
        {"msgstr first", {}, "msgstr[0] \"x\"\n", as_po + "1): give --po to read it\n", 2},
        {"a listing with --po", {"--po", "--code-page=437"}, listing_line(1, '0', "a") + listing_line(2, '0', "b"),
         as_listing + "1): give it without --po\n", 2},
        {"a listing of record 2 on, with --po and -n", {"--po", "-n"}, listing_line(2, '0', "b"),
         as_listing + "2): give it without --po\n", 2},
        {"a listing with a note first", {}, "# note\n" + listing_line(1, '0', "a"),
         error_in_line("Number/Type Error", 1) + done(2), 1},
        {"a listing that holds msgid later", {}, listing_line(1, '0', "a") + "msgid \"x\"\n",
         error_in_line("Number/Type Error", 2) + done(2), 1},
        {"a word that only starts like a keyword", {}, "msgidx\n" + listing_line(1, '0', "a"),
         error_in_line("Number/Type Error", 1) + done(2), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", three_records());
        write_file(dir / "IN.LST", c.input);
        std::vector<std::string> args = c.options;
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, ASM_BANNER + c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir / "REC"), c.status == 2 ? three_records() : with_text(three_records(), 1, "a"));
    }
}

// Through a pipe, which cannot be looked at first, a PO file's comments
// are read as lines before its first entry stops the run; a listing given
// with --po stops at its first line as from a file.
TEST(Zelasm, APoFileAndAListingMistakenForEachOtherThroughAPipe)
{
    SKIP_UNDER_WINE("FIFOs are the POSIX host's");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        std::string out;
    } cases[] = {
        {"a PO file", {"--code-page=437"},
         "# comment\n#. another\n\nmsgctxt \"1\"\nmsgid \"old 1\"\nmsgstr \"\xC3\xA9\"\n",
         error_in_line("Number/Type Error", 1) + error_in_line("Number/Type Error", 2) +
             "IN.LST is a PO file, not a listing (see line #4): give --po to read it\n"},
        {"a listing with --po", {"--po", "--code-page=437"}, listing_line(3, '0', "c"),
         "IN.LST is a listing, not a PO file (line #1 names record #3): give it without --po\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", three_records());
        ASSERT_EQ(mkfifo((dir / "IN.LST").c_str(), 0600), 0);
        std::thread writer([&] {
            const int fifo = open((dir / "IN.LST").c_str(), O_WRONLY);
            if (fifo < 0)
                return;
            const ssize_t wrote = write(fifo, c.input.data(), c.input.size());
            (void)wrote;
            close(fifo);
        });
        std::vector<std::string> args = c.options;
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult r = zelasm(dir, args);
        // A run that never opened the pipe leaves the writer waiting for a reader.
        const int release = open((dir / "IN.LST").c_str(), O_RDONLY | O_NONBLOCK);
        writer.join();
        if (release >= 0)
            close(release);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, ASM_BANNER + c.out);
        EXPECT_EQ(read_file(dir / "REC"), three_records());
    }
}

TEST(Zelasm, MissingArguments)
{
    for (int given = 0; given < 3; ++given) {
        TempDir dir;
        write_file(dir / "REC", three_records());
        std::vector<std::string> args = {"IN.LST", "REC", "P"};
        // Cuts the list from the end: no argument, then the listing alone, then the listing and
        // the record file.
        args.resize(static_cast<std::size_t>(given));
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.out, ASM_BANNER + ASM_USAGE + ASM_EXAMPLE);
        EXPECT_EQ(r.status, 2);
        // REC alone shows that the usage text came before the prompts directory was made.
        EXPECT_EQ(list_dir(dir.path), "REC");
    }
}

TEST(Zelasm, StopsBeforeWritingAnything)
{
    // P is both record file and prompts directory in the second row; it has just been created when
    // the record file is opened, so it is found to be a directory. In the last row the two names
    // differ in case and by a trailing dot, yet mean one file, and the message repeats the second
    // as it was typed.
    struct Case { const char* name; std::vector<std::string> args; std::string message; } cases[] = {
        {"no record file", {"IN.LST", "NOREC.", "P"}, "Could not open file: NOREC.\n"},
        {"record file is a directory", {"IN.LST", "P", "P"}, "Could not open file: P\n"},
        {"no listing", {"NOLIST", "REC", "P"}, "Could not open file: NOLIST\n"},
        {"the same file twice", {"in.lst", "IN.LST.", "P"}, "Same file given twice: IN.LST.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", three_records());
        // A text of 100 characters would need a prompt file, so an empty P below proves that the
        // run stopped before storing it.
        const std::string listing = "  1 0 " + std::string(100, 'x') + "\n";
        write_file(dir / "IN.LST", listing);
        RunResult r = zelasm(dir, c.args);
        EXPECT_EQ(r.out, ASM_BANNER + c.message);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(dir / "REC"), three_records());
        EXPECT_EQ(read_file(dir / "IN.LST"), listing);
        // The prompts directory is made first, and stays.
        EXPECT_EQ(list_dir(dir.path), "IN.LST P REC");
        EXPECT_EQ(list_dir(dir / "P"), "");
    }
}

// A text file given as the record file (a swapped argument) is refused
// before anything is written, as zeldisas refuses to list it; so is a
// prompts directory whose name would break every reference to it.
TEST(Zelasm, RefusesWhatWouldBreakTheRecordFile)
{
    // The member made holds the directory's names after both runs. P appears in the first row,
    // where the prompts directory exists before the record file is refused. It is absent in the
    // others, where the directory's own name is refused.
    struct Case { const char* name; std::vector<std::string> args; std::string message; std::string made; } cases[] = {
        {"the listing as the record file", {"IN.LST", "COPY.LST", "P"}, "Not a record file: COPY.LST\n",
         "COPY.LST IN.LST P REC"},
        {"a line feed in the prompts directory", {"IN.LST", "REC", "P\nQ"},
         "Line break or Ctrl-Z in the name given for <pathtoprompts>\n", "COPY.LST IN.LST REC"},
        {"a Ctrl-Z in the prompts directory", {"IN.LST", "REC", "P\x1A"},
         "Line break or Ctrl-Z in the name given for <pathtoprompts>\n", "COPY.LST IN.LST REC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", three_records());
        const std::string listing = "  1 0 one\r\n  2 0 " + std::string(100, 'x') + "\r\n  3 0 three\r\n";
        write_file(dir / "IN.LST", listing);
        // A separate file with the same bytes: the names differ, so the refusal has to come from
        // the content and not from the check for one file given twice.
        write_file(dir / "COPY.LST", listing);
        // An empty string means no option. The plain run and the dry run must refuse with the same
        // message and status.
        for (const char* dry : {"", "-n"}) {
            std::vector<std::string> args = c.args;
            if (*dry)
                args.insert(args.begin(), dry);
            RunResult r = zelasm(dir, args);
            EXPECT_EQ(r.out, ASM_BANNER + c.message);
            EXPECT_EQ(r.status, 2);
        }
        EXPECT_EQ(read_file(dir / "REC"), three_records());
        EXPECT_EQ(read_file(dir / "COPY.LST"), listing);
        EXPECT_EQ(list_dir(dir.path), c.made);
    }
}

// A text's control bytes would act on a terminal, so the progress line
// shows them as "?" there; redirected output keeps every byte.
TEST(Zelasm, ProgressOnATerminalShowsNoControlBytes)
{
    SKIP_UNDER_WINE("a pseudo-terminal is no Windows console");
    // Three control bytes, ESC, BEL and DEL, stand among printable characters. The escape
    // sequence's "[2J" is printable by itself and stays visible once its ESC has become "?".
    const std::string text = "\x1b[2Jcleared\x07\x7f";
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        TempDir dir;
        write_file(dir / "REC", three_records());
        // Record 20 is used because its number makes the run print a progress line.
        write_file(dir / "IN.LST", " 20 0 " + text + "\n");
        RunOptions options;
        options.terminal = terminal;
        RunResult r = zelasm(dir, {"IN.LST", "REC", "P"}, options);
        EXPECT_EQ(r.status, 0);
        const std::string shown = terminal ? "?[2Jcleared??" : text;
        // The text has 13 characters, well under the 30 shown, and the dots and the 22 blanks
        // follow all the same.
        EXPECT_EQ(r.out, ASM_BANNER + "20 0 " + shown + "..." + std::string(22, ' ') + "\r" + done(1));
    }
}

// The report of -n and -v shows control bytes as "?" on a terminal too:
// a text from elsewhere must not retitle or clear the screen.
TEST(Zelasm, ReportOnATerminalShowsNoControlBytes)
{
    SKIP_UNDER_WINE("a pseudo-terminal is no Windows console");
    // One text is already in the record and the other comes from the listing, so both sides of
    // "becomes" are tested for control bytes.
    const std::string old_text = "\x1b]0;owned\x07old", new_text = "\x1b[2Jnew\x07";
    for (const char* option : {"-n", "-v"}) {
        for (bool terminal : {true, false}) {
            SCOPED_TRACE(std::string(option) + (terminal ? " terminal" : " pipe"));
            TempDir dir;
            write_file(dir / "REC", record_file(record('0', old_text)));
            write_file(dir / "IN.LST", "  1 0 " + new_text + "\n");
            RunOptions options;
            options.terminal = terminal;
            RunResult r = zelasm(dir, {option, "IN.LST", "REC", "P"}, options);
            EXPECT_EQ(r.status, 0);
            const std::string shown = terminal ? "Record #1: \"?]0;owned?old\" becomes \"?[2Jnew?\"\n"
                                               : "Record #1: \"" + old_text + "\" becomes \"" + new_text + "\"\n";
            // The second letter of the option picks the ending: -n reports what would change, -v
            // what did.
            EXPECT_EQ(r.out, ASM_BANNER + shown + done(1) + "1 record and 0 prompt files " +
                                 (option[1] == 'n' ? "would change\n" : "changed\n"));
        }
    }
}

// A record file of every record number: what the report says each record
// and prompt file held comes from the disk and the plan's store, in which
// the texts of the last records must not overwrite the first's.
TEST(Zelasm, ReportOfAFullRecordFileShowsWhatTheFirstRecordsHeld)
{
    // Record 1 alone refers to a prompt file; the other records hold their own number as text, so
    // a value taken from the wrong place would show in the report.
    std::string records;
    for (int n = 1; n <= 32767; ++n)
        records += record('0', n == 1 ? "%P\\prm1." : "old " + std::to_string(n));
    // Both prompts are too long for a record, so record 1 keeps its reference and its change is
    // reported for the prompt file, not as a record.
    const std::string old_prompt(100, 'p'), new_prompt(90, 'n');
    const std::string listing = listing_line(1, '0', new_prompt) + listing_line(2, '0', "new 2") +
                                listing_line(30, '0', "new 30") + listing_line(32767, '0', "new last");
    // Records come in number order and the prompt file after them, although its line is the first
    // in the listing.
    const std::string report = "Record #2: \"old 2\" becomes \"new 2\"\n"
                               "Record #30: \"old 30\" becomes \"new 30\"\n"
                               "Record #32767: \"old 32767\" becomes \"new last\"\n"
                               "Prompt file P\\prm1.: \"" + old_prompt + "\" becomes \"" + new_prompt + "\"\n";
    for (const char* option : {"-n", "-v"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        write_file(dir / "REC", record_file(records));
        // Everything is built anew for each option, because -v really changes the files and the
        // next run would find other old texts.
        make_dir(dir / "P");
        write_file(dir / "P/prm1", old_prompt);
        write_file(dir / "IN.LST", listing);
        RunResult r = zelasm(dir, {option, "IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, 0);
        // Searching for the report as one block checks its wording and the order of its lines,
        // whatever is printed around it.
        EXPECT_NE(r.out.find(report), std::string::npos) << r.out;
    }
}

// The conventions of a Unix command; nothing is read or written. The help
// text's wording is free: its usage line comes first and it names every
// option.
TEST(Zelasm, Options)
{
    struct Case { std::vector<std::string> args; std::string out, err; int status; } cases[] = {
        {{"--help"}, "", "", 0},   // out checked by is_help
        {{"-h"}, "", "", 0},
        {{"IN.LST", "--version", "REC", "P"}, "zelasm 1.2.0\n", "", 0},
        {{"IN.LST", "REC", "P", "--code-page"}, "", "zelasm: --code-page needs a code page\n" + ASM_USAGE, 2},
        {{"--code-page", "999", "IN.LST", "REC", "P"}, "", "zelasm: unknown code page 999; this host has ", 2},
        {{"-x", "IN.LST", "REC", "P"}, "", "zelasm: unknown option -x\n" + ASM_USAGE, 2},
        {{"--dry", "IN.LST", "REC", "P"}, "", "zelasm: unknown option --dry\n" + ASM_USAGE, 2},
        {{"-nq", "IN.LST", "REC", "P"}, "", "zelasm: unknown option -nq\n" + ASM_USAGE, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir dir;
        write_file(dir / "REC", three_records());
        write_file(dir / "IN.LST", "  1 0 new\n");
        RunResult r = zelasm(dir, c.args);
        if (c.args[0] == "--help" || c.args[0] == "-h") {
            EXPECT_TRUE(is_help(r.out, ASM_USAGE,
                                {"-n", "--dry-run", "-v", "--verbose", "--check", "--code-page=N", "--code-page=bytes",
                                 "--table=FILE", "--po", "--base=BASE", "-C", "--directory", "-h", "--help", "--version", "ZEL_CODE_PAGE",
                                 "ZEL_DRIVE_C"}));
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_file(dir / "REC"), three_records());
        EXPECT_EQ(list_dir(dir.path), "IN.LST REC");
    }

    // "--code-page N" is "--code-page=N", as getopt_long reads it.
    {
        TempDir dir;
        write_file(dir / "REC", three_records());
        write_file(dir / "IN.LST", "  1 0 caf\xC3\xA9\n");
        RunResult r = zelasm(dir, {"--code-page", "850", "IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read_file(dir / "REC"), with_text(three_records(), 1, "caf\x82"));
    }

    // After "--" a name may start with "-".
    TempDir dir;
    write_file(dir / "REC", three_records());
    write_file(dir / "-IN.LST", "  1 0 new\n");
    RunResult r = zelasm(dir, {"--", "-IN.LST", "REC", "P"});
    EXPECT_EQ(r.out, ASM_BANNER + done(1));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "REC"), with_text(three_records(), 1, "new"));
}

// An empty argument (an unset shell variable) names nothing: the run stops
// before it creates or writes anything.
TEST(Zelasm, EmptyNames)
{
    // Same order as the arguments below, so one index empties an argument and names it in the
    // expected message.
    const char* labels[] = {"<sourcetext>", "<ZELTEXTfile>", "<pathtoprompts>"};
    for (std::size_t empty = 0; empty < 3; ++empty) {
        SCOPED_TRACE(labels[empty]);
        TempDir dir;
        write_file(dir / "REC", three_records());
        write_file(dir / "IN.LST", "  1 0 " + std::string(100, 'x') + "\n");
        std::vector<std::string> args = {"IN.LST", "REC", "P"};
        args[empty] = "";
        RunResult r = zelasm(dir, args);
        EXPECT_EQ(r.out, ASM_BANNER + "Empty name given for " + labels[empty] + "\n");
        EXPECT_EQ(r.status, 2);
        // Whichever name is empty, even the first, the prompts directory has not been made.
        EXPECT_EQ(list_dir(dir.path), "IN.LST REC");
        EXPECT_EQ(read_file(dir / "REC"), three_records());
    }
}

// A trailing dot is dropped from every part of a name, as DOS drops it:
// "PROMPTS." is the directory PROMPTS, in which the prompt files are made.
TEST(Zelasm, TrailingDotsInThePromptsDirectory)
{
    SKIP_UNDER_WINE("on Windows the system reads the dots itself");
    TempDir dir;
    write_file(dir / "REC", three_records());
    // The second name needs ZEL to exist, as the run makes just the last part of the prompts
    // directory.
    make_dir(dir / "ZEL");
    write_file(dir / "IN.LST", "  1 0 " + std::string(100, 'x') + "\n");
    // Both runs share one directory. The second stores the same text under another path, so record
    // 1's reference changes while the first prompt file stays.
    for (const char* prompts : {"PROMPTS.", "ZEL.\\P."}) {
        SCOPED_TRACE(prompts);
        RunResult r = zelasm(dir, {"IN.LST", "REC", prompts});
        EXPECT_EQ(r.out, ASM_BANNER + done(1));
        EXPECT_EQ(r.status, 0);
        // The reference keeps the argument as typed, dots included: %PROMPTS.\prm1. for the first
        // name. The dots disappear only in the names on disk, checked after the loop.
        EXPECT_EQ(read_file(dir / "REC"), with_text(three_records(), 1, std::string("%") + prompts + "\\prm1."));
    }
    EXPECT_EQ(read_file(dir / "PROMPTS/prm1"), std::string(100, 'x'));
    EXPECT_EQ(read_file(dir / "ZEL/P/prm1"), std::string(100, 'x'));
}

// Whatever stops a long text from reaching its prompt file, its record keeps
// the text it had.
TEST(Zelasm, LongTextsThatCannotBeStored)
{
    // A short line stands between two long ones, so a failure at record 1 must not keep record 2
    // from being stored or record 3 from being tried.
    const std::string listing = "  1 0 " + std::string(90, 'a') + "\n  2 0 short\n  3 0 " + std::string(80, 'c') + "\n";
    const std::string long_dir(70, 'd');   // "%" + 70 + "\prm1." is 77 characters
    // One character more gives a reference of 78, past the 77 that a record's text may have.
    const std::string longer_dir(71, 'd');
    struct Case { const char* name; std::string prompts; std::string console; } cases[] = {
        {"prompts directory is a plain file", "PLAIN",
         "Could not create file: PLAIN\\prm1.      \nCould not create file: PLAIN\\prm3.      \n"},
        {"prompts directory in a missing directory", "NODIR\\P",
         "Could not create file: NODIR\\P\\prm1.      \nCould not create file: NODIR\\P\\prm3.      \n"},
        {"reference too long", longer_dir,
         error_in_line("Prompt path too long", 1) + error_in_line("Prompt path too long", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", three_records());
        write_file(dir / "PLAIN", "plain");
        write_file(dir / "IN.LST", listing);
        RunResult r = zelasm(dir, {"IN.LST", "REC", c.prompts});
        // All three lines count as read, the two that failed included.
        EXPECT_EQ(r.out, ASM_BANNER + c.console + done(3));
        EXPECT_EQ(r.status, 1);
        // Records 1 and 3 keep their old text, and no reference to a missing file is left in them.
        EXPECT_EQ(read_file(dir / "REC"), with_text(three_records(), 2, "short"));
        EXPECT_EQ(read_file(dir / "PLAIN"), "plain");
    }

    // The longest directory that still works. With this one a reference to prm3 has the same 77
    // characters, so both long lines succeed.
    TempDir dir;
    write_file(dir / "REC", three_records());
    write_file(dir / "IN.LST", listing);
    RunResult r = zelasm(dir, {"IN.LST", "REC", long_dir});
    EXPECT_EQ(r.status, 0);
    // The reference fills 77 of the 79 text bytes and two blanks pad the rest.
    EXPECT_EQ(read_file(dir / "REC").substr(81, 79), "%" + long_dir + "\\prm1.  ");
}

// A file-size limit that the run's journal passes (its first sector alone
// is 512 bytes) stops the run before anything else is written: the
// message names the journal, and no file changes. (A prompt file's write
// failing is swept in the fault build.)
TEST(Zelasm, AJournalThatCannotBeWritten)
{
    SKIP_UNDER_WINE("the journal's name is the POSIX host's path");
    TempDir dir;
    write_file(dir / "REC", three_records());
    write_file(dir / "IN.LST", "  2 0 " + std::string(240, 'a') + "\n  1 0 short\n");
    RunOptions limited;
    limited.file_size_limit = 200;
    RunResult r = zelasm(dir, {"IN.LST", "REC", "P"}, limited);
    EXPECT_EQ(r.out, ASM_BANNER + "Could not write file: " + (dir / "REC.$J~") + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(dir / "REC"), three_records());
    EXPECT_EQ(prompt_files(dir), (std::map<std::string, std::string>{}));
    EXPECT_FALSE(file_exists(dir / "REC.$J~"));
}

// A prompt file is replaced whole, under the name it has in any case, and
// keeps its permission bits; nothing else is left in the directory.
TEST(Zelasm, ReplacesAPromptFileInAnotherCase)
{
    TempDir dir;
    write_file(dir / "REC", three_records());
    // The directory and the file are both spelled unlike the names the run will use, PROMPTS and
    // prm2, so each has to be found without regard to case.
    mkdir((dir / "Prompts").c_str(), 0777);
    write_file(dir / "Prompts/PRM2", "old text");
    // An unusual mode, which a newly created file would hardly get by itself, shows that the bits
    // were carried over to the replacement.
    chmod((dir / "Prompts/PRM2").c_str(), 0604);
    write_file(dir / "IN.LST", "  2 0 " + std::string(100, 'n') + "\n");
    RunResult r = zelasm(dir, {"IN.LST", "REC", "PROMPTS"});
    EXPECT_EQ(r.status, 0);
    // A second directory named PROMPTS would show up here, and a leftover temporary file or a new
    // prm2 in the next check.
    EXPECT_EQ(list_dir(dir.path), "IN.LST Prompts REC");
    EXPECT_EQ(list_dir(dir / "Prompts"), "PRM2");
    EXPECT_EQ(read_file(dir / "Prompts/PRM2"), std::string(100, 'n'));
    struct stat st;
    ASSERT_EQ(stat((dir / "Prompts/PRM2").c_str(), &st), 0);
    if (!under_wine()) { // Windows files have no permission bits
        // The mask removes the file type from st_mode and leaves the permission bits.
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
    // The reference is spelled from the argument and the record number, not from the names found
    // on disk.
    EXPECT_EQ(read_file(dir / "REC"), with_text(three_records(), 2, "%PROMPTS\\prm2."));
}

// New prompt files wait open until their batch is made durable; with few
// descriptors the batch is put in place early, and every text still lands.
TEST(Zelasm, MorePromptFilesThanDescriptors)
{
    SKIP_UNDER_WINE("RLIMIT_NOFILE limits Wine itself, not the Windows program");
    TempDir dir;
    std::string listing, records;
    for (int n = 1; n <= 40; ++n) {
        // "%3d 0 " gives six characters for these numbers, and the terminating zero makes seven.
        char head[8];
        std::snprintf(head, sizeof head, "%3d 0 ", n);
        // Each text has its own length, from 81 to 120, so texts put into the wrong files would be
        // noticed. All are above 77 and need a prompt file.
        listing += head + std::string(80 + n, 'a') + "\n";
        records += record('0', "old");
    }
    write_file(dir / "REC", record_file(records));
    write_file(dir / "IN.LST", listing);
    RunOptions limited;
    // Twelve descriptors cannot hold 40 prompt files open at once, so they have to be finished in
    // several batches.
    limited.open_files_limit = 12;
    RunResult r = zelasm(dir, {"IN.LST", "REC", "P"}, limited);
    // Running short of descriptors is not an error: the output has just the progress lines for
    // records 20 and 40 and the usual end.
    EXPECT_EQ(r.out, ASM_BANNER + "20 0 " + std::string(30, 'a') + "..." + std::string(22, ' ') + "\r" + "40 0 " +
                         std::string(30, 'a') + "..." + std::string(22, ' ') + "\r" + done(40));
    EXPECT_EQ(r.status, 0);
    for (int n = 1; n <= 40; ++n) {
        EXPECT_EQ(read_file(dir / ("P/prm" + std::to_string(n))), std::string(80 + n, 'a'));
        EXPECT_EQ(read_file(dir / "REC").substr(80 * static_cast<std::size_t>(n) + 1, 79),
                  record(' ', "%P\\prm" + std::to_string(n) + ".").substr(1));
    }
}

// A record file that cannot grow: the run stops at the failed write and
// puts back what it had written, and a second run does the whole job.
TEST(Zelasm, StopsWhenTheRecordFileCannotBeWritten)
{
    TempDir dir;
    write_file(dir / "REC", three_records());
    write_file(dir / "IN.LST", "  1 0 one\n  2 0 two\n 50 0 fifty\n  3 0 three\n");
    RunOptions limited;
    limited.file_size_limit = 1024;
    RunResult r = zelasm(dir, {"IN.LST", "REC", "P"}, limited);
    EXPECT_EQ(r.out, ASM_BANNER + "Could not write file: REC\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(dir / "REC"), three_records());

    r = zelasm(dir, {"IN.LST", "REC", "P"});
    EXPECT_EQ(r.status, 0);
    std::string bytes = read_file(dir / "REC");
    ASSERT_EQ(bytes.size(), 80u * 51);
    EXPECT_EQ(bytes.substr(0, 320), with_text(with_text(with_text(three_records(), 1, "one"), 2, "two"), 3, "three"));
    EXPECT_EQ(bytes.substr(80 * 50 + 1), record(' ', "fifty").substr(1));
}

} // namespace

namespace {

// What a run's commit writes reaches the file: runs of adjacent records
// in one range, gaps between them, ranges across the commit's range edge,
// a record named twice (the last line wins) and records past the end
// (the bytes between, the new records' type bytes among them, are zeros).
TEST(Zelasm, StoresReachTheFile)
{
    const int edge = COMMIT_RANGE_RECORDS;
    struct Store {
        int number;
        std::string text;
    };
    struct Case {
        const char* name;
        int records;
        std::vector<Store> stores;
    } cases[] = {
        {"one store", 5, {{3, "three"}}},
        {"a run named from above", 6, {{5, "five"}, {4, "four"}, {3, "three"}}},
        {"a run, then a gap", 9, {{2, "two"}, {3, "three"}, {7, "seven"}}},
        {"around the range edge", edge + 3, {{edge, "last of the first"}, {edge + 1, "first of the next"},
                                             {edge - 1, "before"}, {edge + 2, "after"}}},
        {"a run longer than a range", edge + 5, {{2, "a"}, {edge + 4, "b"}, {3, "c"}}},
        {"past the end, with a gap", 3, {{6, "six"}, {4, "four"}}},
        {"the same record twice", 4, {{2, "first"}, {2, "second"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string body, listing;
        for (int n = 1; n <= c.records; ++n)
            body += record('T', std::to_string(n));
        std::string expected = record_file(body);
        write_file(dir / "REC", expected);
        for (const auto& s : c.stores) {
            char head[16];
            std::snprintf(head, sizeof head, "%3d 0 ", s.number);
            listing += head + s.text + "\n";
            const std::size_t at = 80 * static_cast<std::size_t>(s.number);
            if (expected.size() < at + 80)
                expected.resize(at + 80, '\0');
            expected.replace(at + 1, 79, record(' ', s.text).substr(1));
        }
        if (c.name == std::string("a run longer than a range"))
            for (int n = 4; n < edge + 4; ++n) {
                char head[16];
                std::snprintf(head, sizeof head, "%3d 0 x\n", n);
                listing += head;
                expected.replace(80 * static_cast<std::size_t>(n) + 1, 79, record(' ', "x").substr(1));
            }
        write_file(dir / "IN.LST", listing);
        RunResult r = zelasm(dir, {"IN.LST", "REC", "P"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(read_file(dir / "REC") == expected);
    }
}

} // namespace
