// A translator's mistakes, each in a small listing: what zelasm says of
// it, that nothing is written that should not be, and that --check fails
// on it (a dry run that gates a translation pipeline).
#include "program_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three records; record 3 refers to its prompt file.
std::string records()
{
    // The header fills bytes 0 to 79, so record n starts at byte 80 * n. Byte 0x81 is the u with
    // diaeresis in code page 437, and is not valid UTF-8 by itself, which the first rows below
    // rely on.
    return record_file(record('0', "Hauptmen\x81") + record('1', "Datei") + record('2', "%P\\prm3."));
}

// One row drives two runs on the same files, first with --check and then without it, so both
// statuses can be stated side by side.
struct Mistake {
    const char* name;
    std::vector<std::string> options;   // before the three names
    std::string listing;
    std::string console;                // of the plain run, between the banner and its end
    int status;                         // of the plain run
    std::string stored;                 // record 1's text afterwards, "" if unchanged
    std::string warning;                // what --check says of it, "" for the console's message
    int check_status;
};

TEST(Translator, MistakesAreCaughtBeforeTheFilesChange)
{
    const std::string P437 = "--code-page=437";
    const std::string skip = ", skipping...\r\n";
    // Rows that end with status 2 stop the whole run; a character outside the code page costs just
    // its line, which done(1) still counts. Columns count characters from 1, not bytes: in "  1 0
    // 5 " the blank is column 8, so the euro sign is at 9. From the renumbered record on, the
    // plain run succeeds and --check alone returns 1. Some literals are split because a hex escape
    // would otherwise swallow a following letter such as "B" or "a".
    const Mistake cases[] = {
        {"a UTF-8 listing without a code page", {}, "  1 0 Hauptmen\xC3\xBC\r\n  2 1 Datei\r\n",
         "Listing reads as code page 437 (line #1 shows its record unchanged that way, and would change as raw "
         "bytes): give --code-page=437\n",
         2, "", "", 2},
        {"a UTF-8 listing without a code page, its record edited", {}, "  1 0 Men\xC3\xBC\r\n  2 1 Datei\r\n",
         "Listing is UTF-8 (see line #1): give its code page, for example --code-page=437, or --code-page=bytes "
         "to store its bytes as they are\n",
         2, "", "", 2},
        {"the bytes as they are, asked for", {"--code-page=bytes"}, "  1 0 Men\xC3\xBC\r\n",
         done(1), 0, "Men\xC3\xBC", "", 0},
        {"a listing in bytes read with a code page", {P437}, "  1 0 Hauptmen\x81\r\n  2 1 Datei\r\n",
         "Listing is not UTF-8 (see line #1): if it was written without a code page, give --code-page=bytes\n",
         2, "", "", 2},
        {"the euro sign", {P437}, "  1 0 5 \xE2\x82\xAC\r\n",
         "U+20AC (\xE2\x82\xAC) at column 9 is not in code page 437 in line #1" + skip + done(1), 1, "", "", 1},
        {"curly quotes, each reported", {P437}, "  1 0 \xE2\x80\x9CHallo\xE2\x80\x9D\r\n",
         "U+201C (\xE2\x80\x9C) at column 7 is not in code page 437 in line #1" + skip +
             "U+201D (\xE2\x80\x9D) at column 13 is not in code page 437 in line #1" + skip + done(1),
         1, "", "", 1},
        {"a typographic apostrophe", {P437}, "  1 0 d\xE2\x80\x99" "acc\xC3\xA8s\r\n",
         "U+2019 (\xE2\x80\x99) at column 8 is not in code page 437 in line #1" + skip + done(1), 1, "", "", 1},
        {"a narrow no-break space", {P437}, "  1 0 Quoi\xE2\x80\xAF?\r\n",
         "U+202F (\xE2\x80\xAF) at column 11 is not in code page 437 in line #1" + skip + done(1), 1, "", "", 1},
        {"an invisible tag character, not printed", {P437}, "  1 0 A\xF3\xA0\x81\x81" "B\r\n",
         "U+E0041 (?) at column 8 is not in code page 437 in line #1" + skip + done(1), 1, "", "", 1},
        {"a decomposed accent", {P437}, "  1 0 caf" "e\xCC\x81\r\n", done(1), 0, "caf\x82", "", 0},
        {"a record renumbered onto the next", {}, "  2 1 Fichier\r\n  2 1 Datei\r\n", done(2), 0, "",
         "Warning: record #2 is named on 2 lines, #1 first and #2 last; the last wins\n", 1},
        {"a typo past the end", {}, "230 1 Datei\r\n", done(1), 0, "",
         "Warning: the record file grows from 3 to 230 records (line #1 names record #230)\n", 1},
        {"leading blanks stripped", {}, "1 0 2 Hauptmenu\r\n", done(1), 0, "Hauptmenu",
         "Warning: line #1 does not start in the listing's columns (were its leading blanks lost?)\n", 1},
        {"a trailing blank trimmed by an editor", {}, "  3 2 " + std::string(90, 'p') + "\r\n", done(1), 0, "",
         "Warning: prompt file P\\prm3.: only blanks change\n", 1},
        {"a reference that lost its percent sign", {}, "  3 2 P\\prm3.\r\n", done(1), 0, "",
         "Warning: record #3 held a prompt reference and becomes plain text\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // --check first: it must write nothing, whatever it finds.
        TempDir dir;
        // Record 3's reference P\prm3. leads to the file P/prm3. Its 91 bytes end in a blank, so
        // the listing with 90 letters differs from it by that blank alone.
        write_file(dir / "REC", records());
        make_dir(dir / "P");
        write_file(dir / "P/prm3", std::string(90, 'p') + " ");
        write_file(dir / "IN.LST", c.listing);
        std::vector<std::string> args = c.options;
        // The option goes in front, so that erasing the first argument later leaves the plain run
        // with otherwise the same command line.
        args.insert(args.begin(), "--check");
        for (const char* name : {"IN.LST", "REC", "P"})
            args.push_back(name);
        RunResult check = zelasm(dir, args);
        EXPECT_EQ(check.status, c.check_status) << check.out;
        // The warning is searched for anywhere in the output; where a row gives none, the status
        // above carries the check.
        EXPECT_TRUE(c.warning.empty() || check.out.find(c.warning) != std::string::npos) << check.out;
        // This also guards the second half: the plain run has to start from the records as they
        // were written.
        EXPECT_TRUE(read_file(dir / "REC") == records());

        args.erase(args.begin());
        RunResult plain = zelasm(dir, args);
        EXPECT_EQ(plain.out, ASM_BANNER + c.console);
        EXPECT_EQ(plain.status, c.status);
        const std::string after = read_file(dir / "REC");
        // Record 1's text is bytes 81 to 159, after its type byte at 80. The expected record gets
        // a dummy type that substr(1) drops, so the padding is compared but the type is not.
        EXPECT_EQ(after.substr(81, 79), record(' ', c.stored.empty() ? "Hauptmen\x81" : c.stored).substr(1));
    }
}

} // namespace

namespace {

// Where a prompt file cannot be created, -n and -v say why when it can be
// told; the plain run's message stays as it was.
TEST(Translator, SaysWhyAPromptFileCannotBeCreated)
{
    // Each row blocks the same step, creating prm1, in another way. The text in why is what -n and
    // -v put in parentheses after the file name.
    struct Case { const char* name; std::string prompts; std::string why; } cases[] = {
        {"only the last part of the prompts directory is made", "NOPE\\P", "no directory NOPE"},
        {"a plain file in its place", "PLAIN", "PLAIN is not a directory"},
        {"a directory in the prompt file's place", "Q", "not a regular file of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir / "REC", records());
        write_file(dir / "PLAIN", "plain");
        make_dir(dir / "Q");
        // A directory named prm1 occupies the place the prompt file would take.
        make_dir(dir / "Q/prm1");
        // Ninety characters do not fit in a record, so this line needs a prompt file.
        write_file(dir / "IN.LST", "  1 0 " + std::string(90, 'n') + "\r\n");
        const std::string name = c.prompts + "\\prm1.";
        for (const char* option : {"-n", "-v"}) {
            RunResult r = zelasm(dir, {option, "IN.LST", "REC", c.prompts});
            // Cuts out the first line after the banner, its line feed included: the search starts
            // at the banner's end, and the length is the position found plus 1, less the banner's
            // size.
            EXPECT_EQ(r.out.substr(ASM_BANNER.size(), r.out.find('\n', ASM_BANNER.size()) + 1 - ASM_BANNER.size()),
                      "Could not create file: " + name + " (" + c.why + ")\n");
            EXPECT_EQ(r.status, 1);
        }
        // Without an option the message has six blanks after the name and gives no reason; the
        // line still counts in done(1).
        RunResult plain = zelasm(dir, {"IN.LST", "REC", c.prompts});
        EXPECT_EQ(plain.out, ASM_BANNER + "Could not create file: " + name + "      \n" + done(1));
        // One comparison covers all three runs: a reference must not be stored for a prompt file
        // that could not be made.
        EXPECT_TRUE(read_file(dir / "REC") == records());
    }
}

} // namespace
